// The transfer file survives what can go wrong around an upload: a store
// that does not hold the whole file, a failure or cancel while writing, and
// a process killed while it writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <random>

#include "KtlFixture.h"
#include "platform/process.h"

namespace ktltest {
namespace {

std::string rows(int count, const std::string& prefix) {
    std::string bytes = kTitles;
    for (int i = 0; i < count; ++i) {
        bytes += prefix + std::to_string(i) + ",First,089 1234,,0171 55555,,Street 1,,Company,,1,0,0\r\n";
    }
    return bytes;
}

TEST_F(KtlTransfer, UploadIsRefusedUntilADownloadReadTheWholeFile) {
    const std::string before = rows(3, "Old");
    writeBytes(file_, before);
    phone_.add({{"Last Name", u"New"}});
    // No download yet: the store knows nothing of the file's rows.
    EXPECT_EQ(failed(1420), phone_.upload());
    EXPECT_EQ(before, readBytes(file_));

    // A row that cannot be read stops the download after the first rows.
    writeBytes(file_, before + "Broken,row\r\n" + "Later,Row,,,,,,,,,,,\r\n");
    EXPECT_EQ(failed(1000), phone_.download());
    EXPECT_EQ(3u, phone_.entries().size());
    EXPECT_EQ(failed(1420), phone_.upload());
    EXPECT_EQ(before + "Broken,row\r\n" + "Later,Row,,,,,,,,,,,\r\n", readBytes(file_));

    // A file that cannot be opened.
    std::filesystem::remove(file_);
    std::filesystem::create_directory(file_);
    EXPECT_EQ(failed(1414), phone_.download());
    std::filesystem::remove(file_);
    EXPECT_EQ(failed(1420), phone_.upload());
    EXPECT_FALSE(std::filesystem::exists(file_));

    writeBytes(file_, before);
    EXPECT_EQ(finished(), phone_.download());
    EXPECT_EQ(finished(), phone_.upload());
    EXPECT_EQ(before, readBytes(file_));
}

// A whole download first: the failed one after it must take that back, or
// the upload writes the emptied store over the file.
TEST_F(KtlTransfer, ADownloadThatFailsAfterAWholeOneRefusesTheUpload) {
    const std::string before = rows(3, "Old");
    writeBytes(file_, before);
    ASSERT_EQ(finished(), phone_.download());
    const std::string damaged = "Broken,row\r\n" + before.substr(before.find('\n') + 1);
    writeBytes(file_, damaged);
    EXPECT_EQ(failed(1000), phone_.download());
    EXPECT_EQ(failed(1420), phone_.upload());
    EXPECT_EQ(damaged, readBytes(file_));
}

TEST_F(KtlTransfer, CancelledDownloadThenUploadLeavesTheFile) {
    // Large enough that the cancel lands while the rows are read.
    const std::string before = rows(60000, "Row");
    writeBytes(file_, before);
    Outcome outcome{};
    std::size_t read = 0;
    for (int attempt = 0; attempt < 5 && outcome.state != CommandCanceled; ++attempt) {
        auto download = phone_.device().download(phone_.id());
        download->start(download, false);
        std::vector<int> ids;
        for (int i = 0; i < 1000000 && ids.empty() && download->status() != CommandFinished; ++i) {
            phone_.data().idents(ids, 7);
        }
        download->cancel(drv::CancelNotice::Silent, drv::CancelWait::UntilCanceled);
        outcome = {download->wait(), download->lastErrorCode()};
        read = phone_.entries().size();
    }
    ASSERT_EQ(CommandCanceled, outcome.state) << "no cancel landed during a download";
    EXPECT_LT(read, 60000u);

    phone_.add({{"Last Name", u"New"}});
    EXPECT_EQ(failed(1420), phone_.upload());
    EXPECT_EQ(before, readBytes(file_));
    EXPECT_EQ(0, leftovers(file_));
}

// A row longer than a line of the phone fails the upload after the rows
// before it were written: the old file stays whole.
TEST_F(KtlTransfer, FailedUploadLeavesTheOldFile) {
    const std::string before = rows(3, "Old");
    writeBytes(file_, before);
    ASSERT_EQ(finished(), phone_.download());
    phone_.add({{"Last Name", u"Fine"}});
    Values quotes;
    for (const char* name : {"Last Name", "First Name", "Business", "Business2", "Mobile", "Private", "Address",
                             "Address2", "Company", "Position", "DefaultDial", "VoiceDial", "ArchiveFlag"}) {
        quotes[name] = std::u16string(25, u'"');
    }
    phone_.add(quotes);
    EXPECT_EQ(failed(1000), phone_.upload());
    EXPECT_EQ(before, readBytes(file_));
    EXPECT_EQ(0, leftovers(file_));
}

TEST_F(KtlTransfer, CancelledUploadLeavesTheOldFile) {
    const std::string before = rows(2, "Old");
    writeBytes(file_, before);
    ASSERT_EQ(finished(), phone_.download());
    for (int i = 0; i < 60000; ++i) {
        phone_.add({{"Last Name", u"Many " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))},
                    {"Company", u"Company of many entries"}});
    }
    Outcome outcome{};
    for (int attempt = 0; attempt < 5 && outcome.state != CommandCanceled; ++attempt) {
        auto upload = phone_.device().upload(phone_.id());
        upload->start(upload, false);
        for (int i = 0; i < 100000 && leftovers(file_) == 0 && upload->status() != CommandFinished; ++i) {
        }
        upload->cancel(drv::CancelNotice::Silent, drv::CancelWait::UntilCanceled);
        outcome = {upload->wait(), upload->lastErrorCode()};
        if (outcome.state != CommandCanceled) {
            // It got through: put the old file back and try again.
            writeBytes(file_, before);
        }
    }
    ASSERT_EQ(CommandCanceled, outcome.state) << "no cancel landed during an upload";
    EXPECT_EQ(before, readBytes(file_));
    EXPECT_EQ(0, leftovers(file_));
}

constexpr const char* kUploaderVariable = "NV_KTL_UPLOADER_FILE";
constexpr int kFirstCount = 20000;
constexpr int kSecondCount = 12000;

void fill(KtlPhone& phone, const std::u16string& prefix, int count) {
    phone.data().setAllStates(DS::Deleted);
    phone.data().acceptChanges();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        phone.add({{"Last Name", prefix + std::u16string(n.begin(), n.end())}, {"Company", u"Company & Co"},
                   {"Mobile", u"+49 171 1234567"}, {"Address", u"Long Street 12345"}});
    }
}

// The child: uploads the two sets in turn until it is killed.
TEST(KtlUploaderChild, UploadsUntilKilled) {
    const char* file = std::getenv(kUploaderVariable);
    if (!file) GTEST_SKIP() << "runs only as the child of KtlKillTest";
    KtlPhone phone;
    phone.openWith(file);
    ASSERT_EQ(finished(), phone.download());
    for (bool first = true;; first = !first) {
        fill(phone, first ? u"A" : u"B", first ? kFirstCount : kSecondCount);
        ASSERT_EQ(finished(), phone.upload());
    }
}

TEST(KtlKillTest, KilledUploadLeavesTheOldOrTheNewFile) {
    const auto file = testsupport::freshDir("killed") / "phonebook.csv";
    {
        KtlPhone phone;
        phone.openWith(file);
        ASSERT_EQ(finished(), phone.download());
        fill(phone, u"A", kFirstCount);
        ASSERT_EQ(finished(), phone.upload());
    }
    const std::string first = readBytes(file);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv(kUploaderVariable, file.c_str(), 1);
    std::mt19937 random(4711);
    int midUpload = 0;
    int rounds = 0;
    std::string second;
    for (; rounds < 20 && midUpload < 3; ++rounds) {
        const pid_t child = platform::startProcess(self, {self, "--gtest_filter=KtlUploaderChild.UploadsUntilKilled"});
        ASSERT_GT(child, 0);
        for (int i = 0; i < 30000 && leftovers(file) == 0; ++i) Sleep(1);
        Sleep(random() % 60);
        ASSERT_EQ(0, ::kill(child, SIGKILL));
        EXPECT_EQ(128 + SIGKILL, platform::waitProcess(child));
        if (leftovers(file) > 0) ++midUpload;
        for (const auto& item : std::filesystem::directory_iterator(file.parent_path())) {
            if (item.path() != file) std::filesystem::remove(item.path());
        }
        const std::string now = readBytes(file);
        if (now != first) {
            if (second.empty()) second = now;
            ASSERT_EQ(second, now) << "round " << rounds;
        }
        ASSERT_TRUE(now == first || now.find("\r\nB11999,") != std::string::npos) << "round " << rounds;
    }
    ::unsetenv(kUploaderVariable);
    EXPECT_GE(midUpload, 3) << "no kill landed during an upload in " << rounds << " rounds";
}

}  // namespace
}  // namespace ktltest
