// The PC's contact stores: an address book that is one vCard file holding
// many contacts, and a contacts folder with one vCard file per contact (the
// layout other contact programs share). Both are saved atomically and
// report changes that other programs make, never their own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vcard/vcard.h"

namespace pcstores {

// A store that cannot be read or written; the text says which file and why.
class ContactStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the stores lie: the per-user settings "AddressBookFile" and
// "ContactsFolder" under "Software\Norvane\Borealis\PCStores", else
// "Norvane PC-SW" in the application-data folder.
std::filesystem::path addressBookPath();
std::filesystem::path contactsFolderPath();
// Whether the contacts folder counts as installed: its setting is set or
// the default folder exists.
bool contactsFolderInstalled();

// What identifies one version of a file: a store recognises its own writes
// by it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    long long modified = 0;  // nanoseconds
    long long size = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

// The versions of files a store wrote itself and the files it removed, so
// that their change notices are swallowed.
class OwnWrites {
public:
    void wrote(const std::string& name, const FileStamp& stamp);
    void removed(const std::string& name);
    // Whether the file as it is now (none: gone) is the store's own doing.
    bool isOwn(const std::string& name, const std::optional<FileStamp>& now) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, FileStamp> written_;
    std::set<std::string> removed_;
};

// Replaces the file as a ReplacementFile does (rights kept, a link written
// through), recording the new version in own before the rename. Throws
// ContactStoreError.
void replaceFile(const std::filesystem::path& target, std::string_view bytes, OwnWrites& own);

// Several files of one folder replaced at once: every new version is
// written beside its target, one sync of the file system puts them all on
// disk, then each is renamed over its target and the folder is synced.
// Each target is the old file or the new one whenever the writing stops.
// The result names each file that was not replaced, with the reason.
struct Replacement {
    std::string name;
    std::string bytes;
};
std::map<std::string, std::string> replaceFiles(const std::filesystem::path& folder,
                                                const std::vector<Replacement>& files, OwnWrites* own = nullptr);

// Watches one folder with inotify on a thread of its own; changes to the
// names that the filter accepts, which are not the store's own, call
// onChange once per burst (after a quiet time). onChange runs on the
// watcher's thread; once stop (or the destructor) returns it runs no more.
class StoreWatcher {
public:
    static constexpr int kQuietMilliseconds = 150;

    // Throws ContactStoreError when the folder cannot be watched.
    StoreWatcher(const std::filesystem::path& folder, std::function<bool(const std::string&)> filter,
                 std::shared_ptr<OwnWrites> own, std::function<void()> onChange);
    ~StoreWatcher();
    StoreWatcher(const StoreWatcher&) = delete;
    StoreWatcher& operator=(const StoreWatcher&) = delete;

    void stop();

private:
    void run();
    bool collect(std::set<std::string>& names);

    std::filesystem::path folder_;
    std::function<bool(const std::string&)> filter_;
    std::shared_ptr<OwnWrites> own_;
    std::function<void()> onChange_;
    int inotify_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

// The address book: one .vcf file of many cards, created at the first save.
class AddressBookFile {
public:
    explicit AddressBookFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    // Whether the file can be read: a missing file can (it is empty).
    bool readable() const;
    // The whole file; a missing file is an empty book. Throws
    // ContactStoreError (unreadable) or vcard::FormatError (not complete).
    vcard::Document load();
    // The same card by card: each goes to `each` as it is read, and none is
    // kept; a card that cannot be read throws after those before it went.
    void loadEach(const std::function<void(vcard::Card&)>& each);
    // Replaces the file atomically. Refused (ContactStoreError) when the
    // last load did not read the file completely.
    void save(const vcard::Document& document);
    // The same with the document's bytes written already.
    void save(std::string_view bytes);

    // Change notices of other programs; one watch at a time (a second one
    // throws ContactStoreError).
    void watch(std::function<void()> onChange);
    void unwatch();
    bool watched() const { return watcher_ != nullptr; }

private:
    // None for a missing file, which is an empty book.
    std::string bytes() const;

    std::filesystem::path path_;
    bool loadedCompletely_ = false;
    std::shared_ptr<OwnWrites> own_ = std::make_shared<OwnWrites>();
    std::unique_ptr<StoreWatcher> watcher_;
};

// The contacts folder: one .vcf file per contact, the file name its key.
class ContactsFolder {
public:
    explicit ContactsFolder(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    // Whether the folder exists and can be listed.
    bool readable() const;
    // The names of the .vcf files, in name order. Throws ContactStoreError.
    std::vector<std::string> names() const;
    // A file's cards. Throws ContactStoreError or vcard::FormatError.
    vcard::Document read(const std::string& name) const;
    // The same card by card, as AddressBookFile::loadEach.
    void readEach(const std::string& name, const std::function<void(vcard::Card&)>& each) const;
    // Replaces (or creates) a file atomically. Throws ContactStoreError.
    void write(const std::string& name, const vcard::Document& document);
    // Replaces (or creates) several files at once, on disk before this
    // returns; the files that could not be replaced, with the reason.
    std::map<std::string, std::string> writeAll(const std::vector<Replacement>& files);
    // Removes a file; one that is gone already counts as removed. Throws
    // ContactStoreError.
    void remove(const std::string& name);
    // A fresh identifier and the file name made of it.
    static std::string newUid();
    static std::string fileNameFor(const std::string& uid);

    void watch(std::function<void()> onChange);
    void unwatch();
    bool watched() const { return watcher_ != nullptr; }

private:
    std::filesystem::path path_;
    std::shared_ptr<OwnWrites> own_ = std::make_shared<OwnWrites>();
    std::unique_ptr<StoreWatcher> watcher_;
};

}  // namespace pcstores
