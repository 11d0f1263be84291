// An uploading process killed at any moment leaves the old file or the new
// one, never a mix.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <random>
#include <string>

#include "TempStoreFixture.h"
#include "testsupport/Sandbox.h"
#include "platform/process.h"
#include "testsupport/ChildProcess.h"

namespace tempstoretest {
namespace {

constexpr const char* kUploaderVariable = "NV_TEMPSTORE_UPLOADER_DATA";
constexpr int kFirstCount = 3000;
constexpr int kSecondCount = 2000;

void fill(TempStore& store, const std::u16string& prefix, int count) {
    store.data().setAllStates(DS::Deleted);
    store.data().acceptChanges();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        store.add({{"Last Name", prefix + std::u16string(n.begin(), n.end())},
                   {"Comment", u"Some words about this contact, long enough to make the file large. " + prefix},
                   {"Company", u"Company & Co"}, {"Business Number Intl", u"+49 89 12345678"}});
    }
}

// The entries are one whole set: "A" or "B", each complete and in order.
bool isOneWholeSet(TempStore& store) {
    const auto entries = store.entries();
    const bool first = entries.size() == kFirstCount;
    if (!first && entries.size() != kSecondCount) return false;
    const std::u16string prefix = first ? u"A" : u"B";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string n = std::to_string(i);
        if (entries[i].at("Last Name") != prefix + std::u16string(n.begin(), n.end())) return false;
    }
    return true;
}

int leftovers() {
    int count = 0;
    for (const auto& item : std::filesystem::directory_iterator(storeFile().parent_path())) {
        if (item.path() != storeFile()) ++count;
    }
    return count;
}

// The child: uploads the two sets in turn until it is killed.
TEST(TempStoreUploaderChild, UploadsUntilKilled) {
    const char* data = std::getenv(kUploaderVariable);
    ASSERT_TRUE(data) << "runs only as the child of TempStoreKillTest";
    ::setenv("XDG_DATA_HOME", data, 1);
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    for (bool first = true;; first = !first) {
        fill(store, first ? u"A" : u"B", first ? kFirstCount : kSecondCount);
        ASSERT_EQ(CommandFinished, store.upload().state);
    }
}

TEST(TempStoreKillTest, KilledUploadLeavesTheOldOrTheNewFile) {
    {
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        fill(store, u"A", kFirstCount);
        ASSERT_EQ(CommandFinished, store.upload().state);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv(kUploaderVariable, std::getenv("XDG_DATA_HOME"), 1);
    std::mt19937 random(12345);
    int midUpload = 0;
    int rounds = 0;
    for (; rounds < 20 && midUpload < 3; ++rounds) {
        const pid_t child =
            platform::startProcess(self, testsupport::childArguments(self, "TempStoreUploaderChild.UploadsUntilKilled"));
        ASSERT_GT(child, 0);
        // Once the child writes its first new file, whatever its speed, the
        // kill lands somewhere in its uploads.
        for (int i = 0; i < 30000 && leftovers() == 0; ++i) Sleep(1);
        Sleep(random() % 60);
        ASSERT_EQ(0, ::kill(child, SIGKILL));
        EXPECT_EQ(128 + SIGKILL, platform::waitProcess(child));

        // A file begun but not finished is left beside the store file, never
        // in its place.
        if (leftovers() > 0) ++midUpload;
        for (const auto& item : std::filesystem::directory_iterator(storeFile().parent_path())) {
            if (item.path() != storeFile()) std::filesystem::remove(item.path());
        }
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        ASSERT_EQ(CommandFinished, store.download().state) << "round " << rounds;
        ASSERT_TRUE(isOneWholeSet(store)) << "round " << rounds;
    }
    ::unsetenv(kUploaderVariable);
    EXPECT_GE(midUpload, 3) << "no kill landed during an upload in " << rounds << " rounds";
    // The killed children never removed their sandboxes: they lie inside this
    // process's, which goes with it, not in the temporary folder.
    int nested = 0;
    for (const auto& item : std::filesystem::directory_iterator(testsupport::sandboxDir()))
        nested += item.path().filename().string().rfind("norvane-test-", 0) == 0;
    EXPECT_EQ(nested, rounds);
}

}  // namespace
}  // namespace tempstoretest
