// The address book and the contacts folder are one driver with two kinds of
// store. Each case below runs both over the same contacts, laid out as the
// kind keeps them, and expects what each kind says: a file it cannot read,
// a card another program removed, a cancel while entries are made, the
// progress total beside a group card, and the codes of a closed store.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contactstores/contact_stores.h"
#include "core/ABSinks.h"
#include "outlook/Driver.h"
#include "vcardstore/StoreObjects.h"
#include "wab/Driver.h"

namespace {

using namespace std::chrono_literals;
using vcardstore::CardsLive;

const std::string kAnna = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nFN:Anna Alt\r\nN:Alt;Anna;;;\r\nEND:VCARD\r\n";
const std::string kBert = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bert\r\nFN:Bert Berg\r\nN:Berg;Bert;;;\r\nEND:VCARD\r\n";
const std::string kCarl = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:carl\r\nFN:Carl Cole\r\nN:Cole;Carl;;;\r\nEND:VCARD\r\n";
const std::string kGroup =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:golf\r\nKIND:group\r\nFN:Golf\r\nMEMBER:urn:uuid:anna\r\nEND:VCARD\r\n";
const std::string kBroken = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off\r\n";

using Files = std::vector<std::pair<std::string, std::string>>;

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int run(const std::shared_ptr<drv::Command>& command) {
    command->start(command, true);
    return command->wait();
}

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

// One store of a kind, its device found, settled and open; the store's
// files laid out as the kind keeps them: the book holds them all, one after
// the other, the folder each as a file of its own.
class Store {
public:
    Store(std::unique_ptr<vcardstore::Driver> driver, const Files& files) : driver_(std::move(driver)) {
        std::filesystem::remove_all(pcstores::addressBookPath().parent_path());
        std::filesystem::create_directories(pcstores::contactsFolderPath());
        lay(files);
        driver_->start();
        EXPECT_EQ(CommandFinished, run(driver_->getDeviceListCommand()));
        std::vector<int> ids;
        driver_->idents(ids);
        EXPECT_EQ(1u, ids.size());
        id_ = ids.front();
        EXPECT_TRUE(waitUntil([&] { return device().state() == ProviderClosed; }))
            << kindName() << ": the store did not become available";
        EXPECT_EQ(CommandFinished, run(device().open(id_)));
    }
    ~Store() { driver_->stop(); }

    std::string kindName() const { return std::string(driver_->kind().name); }
    bool oneFile() const { return driver_->kind().cardsLive == CardsLive::InOneFile; }
    vcardstore::Device& device() { return *driver_->findDevice(id_); }
    vcardstore::StoreObjects& objects() { return *driver_->objects(); }
    int id() const { return id_; }

    void lay(const Files& files) {
        if (oneFile()) {
            std::string book;
            for (const auto& file : files) book += file.second;
            writeBytes(pcstores::addressBookPath(), book);
            return;
        }
        for (const auto& [name, bytes] : files) writeBytes(pcstores::contactsFolderPath() / name, bytes);
    }
    // What another program leaves after it removed one file's cards.
    void removeAsAnotherProgram(const Files& files, const std::string& name) {
        if (oneFile()) {
            Files left;
            for (const auto& file : files) {
                if (file.first != name) left.push_back(file);
            }
            lay(left);
            return;
        }
        std::filesystem::remove(pcstores::contactsFolderPath() / name);
    }
    std::string bytesOf(const std::string& name) const {
        return readBytes(oneFile() ? pcstores::addressBookPath() : pcstores::contactsFolderPath() / name);
    }

    std::vector<int> entries(int mask = DS::New | DS::Modified | DS::Unchanged) {
        std::vector<int> ids;
        device().data().idents(ids, mask);
        return ids;
    }
    int entryNamed(const std::u16string& last) {
        for (int id : entries()) {
            std::u16string text;
            device().data().entry(id)->getOrEmpty("Last Name", text);
            if (text == last) return id;
        }
        ADD_FAILURE() << kindName() << ": no entry of the last name";
        return -1;
    }
    void setFirstName(int id, const std::u16string& first) { device().data().entry(id)->set("First Name", first); }

    int download() { return run(device().download(id_)); }
    int upload() { return run(device().upload(id_)); }

private:
    std::unique_ptr<vcardstore::Driver> driver_;
    int id_ = 0;
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<vcardstore::Driver>()> make;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"WAB", [] { return std::make_unique<wab::Driver>(1); }},
        {"Outlook", [] { return std::make_unique<outlook::Driver>(1); }},
    };
    return all;
}

const Kind& kind(const std::string& name) {
    for (const auto& one : kinds()) {
        if (name == one.name) return one;
    }
    throw std::logic_error("no kind " + name);
}

struct Outcome {
    int result;
    int code;
    std::size_t entries;
};

// The address book fails the download and keeps what it held; the contacts
// folder leaves the broken file out and reads the rest.
TEST(VCardStoreKinds, AFileThatCannotBeRead) {
    const Files good = {{"anna.vcf", kAnna}};
    const Files broken = {{"anna.vcf", kAnna}, {"broken.vcf", kBroken}};
    const std::vector<std::pair<const char*, Outcome>> cases = {
        {"WAB", {CommandFailed, 1311, 1}},
        {"Outlook", {CommandFinished, 0, 1}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        Store store(kind(name).make(), good);
        ASSERT_EQ(CommandFinished, store.download());
        const auto before = store.entries();
        store.lay(broken);
        auto download = store.device().download(store.id());
        EXPECT_EQ(expected.result, run(download));
        EXPECT_EQ(expected.code, download->lastErrorCode());
        EXPECT_EQ(expected.entries, store.entries().size());
        if (expected.result == CommandFailed) {
            EXPECT_EQ(before, store.entries()) << "the store changed";
        }
        // The broken file stays as it is.
        EXPECT_EQ(store.oneFile() ? kAnna + kBroken : kBroken, store.bytesOf("broken.vcf"));
    }
}

// Both contacts changed, one card removed by another program meanwhile: the
// other contact is written either way; the address book fails the upload
// and keeps the lost edit, the contacts folder commits it.
TEST(VCardStoreKinds, AChangedContactWhoseCardWentMeanwhile) {
    const Files files = {{"anna.vcf", kAnna}, {"carl.vcf", kCarl}};
    struct Expected {
        int result;
        int code;
        int carlsState;
    };
    const std::vector<std::pair<const char*, Expected>> cases = {
        {"WAB", {CommandFailed, 1310, DS::Modified}},
        {"Outlook", {CommandFinished, 0, DS::Unchanged}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        Store store(kind(name).make(), files);
        ASSERT_EQ(CommandFinished, store.download());
        const int anna = store.entryNamed(u"Alt");
        const int carl = store.entryNamed(u"Cole");
        store.setFirstName(anna, u"Anja");
        store.setFirstName(carl, u"Carlo");
        store.removeAsAnotherProgram(files, "carl.vcf");
        auto upload = store.device().upload(store.id());
        EXPECT_EQ(expected.result, run(upload));
        EXPECT_EQ(expected.code, upload->lastErrorCode());
        EXPECT_NE(std::string::npos, store.bytesOf("anna.vcf").find("N:Alt;Anja;;;")) << "the other contact was not written";
        EXPECT_EQ(expected.carlsState, store.device().data().entry(carl)->state());
    }
}

// A cancel right after the second entry was made: the address book, which
// makes every entry before it reads any, keeps none; the contacts folder,
// which reads each as it makes it, keeps the two it read. Neither leaves an
// entry to be written.
TEST(VCardStoreKinds, ACancelAfterTheSecondEntryWasMade) {
    const Files files = {{"anna.vcf", kAnna}, {"bert.vcf", kBert}, {"carl.vcf", kCarl}};
    const std::vector<std::pair<const char*, std::size_t>> cases = {{"WAB", 0}, {"Outlook", 2}};
    for (const auto& [name, kept] : cases) {
        SCOPED_TRACE(name);
        Store store(kind(name).make(), files);
        auto download = store.device().download(store.id());
        int made = 0;
        store.objects().setHooks({[&] {
                                      if (++made == 2) download->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
                                  },
                                  {}});
        EXPECT_EQ(CommandCanceled, run(download));
        store.objects().setHooks({});
        EXPECT_EQ(kept, store.entries().size());
        EXPECT_TRUE(store.entries(DS::New | DS::Modified).empty()) << "an entry was left to be written";
    }
}

class ProgressRecord : public AB::CommandSink {
public:
    void finished(ABCommandResult /*result*/) override {}
    void progress(int val, int size) override {
        std::lock_guard<std::mutex> lock(lock_);
        last_ = {val, size};
    }
    std::pair<int, int> last() {
        std::lock_guard<std::mutex> lock(lock_);
        return last_;
    }

private:
    std::mutex lock_;
    std::pair<int, int> last_{0, 0};
};

// Beside a group card the address book counts only its contacts; the
// contacts folder counts every card, as items of the folder, so that its
// last progress stays below the total.
TEST(VCardStoreKinds, TheProgressTotalBesideAGroupCard) {
    const Files files = {{"anna.vcf", kAnna}, {"golf.vcf", kGroup}, {"carl.vcf", kCarl}};
    const std::vector<std::pair<const char*, std::pair<int, int>>> cases = {{"WAB", {2, 2}}, {"Outlook", {2, 3}}};
    for (const auto& [name, last] : cases) {
        SCOPED_TRACE(name);
        Store store(kind(name).make(), files);
        auto download = store.device().download(store.id());
        ProgressRecord record;
        download->addSink(&record);
        EXPECT_EQ(CommandFinished, run(download));
        download->removeSink(&record);
        EXPECT_EQ(last, record.last());
        EXPECT_EQ(2u, store.entries().size());
    }
}

// Each kind fails with its own code.
TEST(VCardStoreKinds, TheCodesOfAClosedStore) {
    const std::vector<std::pair<const char*, int>> cases = {{"WAB", 1313}, {"Outlook", 1213}};
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        Store store(kind(name).make(), {{"anna.vcf", kAnna}});
        ASSERT_EQ(CommandFinished, run(store.device().close(store.id())));
        for (auto command : {store.device().download(store.id()), store.device().upload(store.id())}) {
            EXPECT_EQ(CommandFailed, run(command));
            EXPECT_EQ(code, command->lastErrorCode());
        }
    }
}

}  // namespace
