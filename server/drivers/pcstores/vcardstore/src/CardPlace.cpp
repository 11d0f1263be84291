/*
 * Gives the store's access object one view of cards as named files, whether they lie in a single
 * book or in a folder. Both classes hand reading, replacing and watching on to an object of the
 * contact store library and add only what differs. The book answers with its one name and ignores
 * the name it is handed, so callers loop over names() in either case. An upload asks
 * fileForNewCard for the target, writes with writeAll and calls remove only where
 * removesEmptyFiles allows it.
 */
#include "CardPlace.h"

#include <system_error>

namespace vcardstore {
namespace {

// One file of many cards, created by the first save; a missing file is an
// empty book, never a gone one.
class BookFile final : public CardPlace {
public:
    explicit BookFile(const std::filesystem::path& path) : file_(path), name_(path.filename().string()) {}

    const std::filesystem::path& path() const override { return file_.path(); }
    bool ready() override {
        // The error is dropped on purpose: a folder that could not be made shows in the readable()
        // answer below, and one that exists already is no error.
        std::error_code error;
        std::filesystem::create_directories(file_.path().parent_path(), error);
        return file_.readable();
    }
    std::vector<std::string> names() const override { return {name_}; }
    vcard::Document read(const std::string& /*name*/) override { return file_.load(); }
    void readEach(const std::string& /*name*/, const std::function<void(vcard::Card&)>& each) override {
        file_.loadEach(each);
    }
    bool gone(const std::string& /*name*/) const override { return false; }
    std::string fileForNewCard(const std::string& /*uid*/) const override { return name_; }
    bool removesEmptyFiles() const override { return false; }
    std::map<std::string, std::string> writeAll(const std::vector<pcstores::Replacement>& files) override {
        std::map<std::string, std::string> failures;
        // A failed save is noted under the file's name and does not throw, so the caller can keep
        // the entries of that file pending. A name absent from the result was replaced.
        for (const auto& file : files) {
            try {
                file_.save(file.bytes);
            } catch (const std::exception& e) {
                failures[file.name] = e.what();
            }
        }
        return failures;
    }
    // An emptied book is written as a file without cards, since removesEmptyFiles is false, so
    // there is nothing to do here.
    void remove(const std::string& /*name*/) override {}

    void watch(std::function<void()> onChange) override { file_.watch(std::move(onChange)); }
    void unwatch() override { file_.unwatch(); }
    bool watched() const override { return file_.watched(); }

private:
    pcstores::AddressBookFile file_;
    std::string name_;
};

// One file per contact.
class FolderOfFiles final : public CardPlace {
public:
    explicit FolderOfFiles(const std::filesystem::path& path) : folder_(path) {}

    const std::filesystem::path& path() const override { return folder_.path(); }
    bool ready() override { return folder_.readable(); }
    std::vector<std::string> names() const override { return folder_.names(); }
    vcard::Document read(const std::string& name) override { return folder_.read(name); }
    void readEach(const std::string& name, const std::function<void(vcard::Card&)>& each) override {
        folder_.readEach(name, each);
    }
    bool gone(const std::string& name) const override {
        std::error_code error;
        // The folder itself must be readable first. Otherwise an unreachable folder would make
        // every file look deleted, and an upload could count its edits as written. An error from
        // the existence check leaves the question open and so answers false.
        return folder_.readable() && !std::filesystem::exists(folder_.path() / name, error) && !error;
    }
    std::string fileForNewCard(const std::string& uid) const override {
        return pcstores::ContactsFolder::fileNameFor(uid);
    }
    bool removesEmptyFiles() const override { return true; }
    std::map<std::string, std::string> writeAll(const std::vector<pcstores::Replacement>& files) override {
        return folder_.writeAll(files);
    }
    void remove(const std::string& name) override { folder_.remove(name); }

    void watch(std::function<void()> onChange) override { folder_.watch(std::move(onChange)); }
    void unwatch() override { folder_.unwatch(); }
    bool watched() const override { return folder_.watched(); }

private:
    pcstores::ContactsFolder folder_;
};

}  // namespace

std::unique_ptr<CardPlace> CardPlace::make(CardsLive cardsLive, const std::filesystem::path& location) {
    if (cardsLive == CardsLive::InOneFile) return std::make_unique<BookFile>(location);
    return std::make_unique<FolderOfFiles>(location);
}

}  // namespace vcardstore
