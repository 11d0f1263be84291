// The transfer file survives what can go wrong around an upload: a store
// that does not hold the whole file, a failure or cancel while writing, and
// a process killed while it writes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include "KtlFixture.h"
#include "ktl410/Commands.h"
#include "platform/process.h"
#include "testsupport/BoundedWait.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/StopPoint.h"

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

// The replaced file is the user's: its rights stay, and a link to it stays
// a link with the new contents behind it.
TEST_F(KtlTransfer, AnUploadKeepsTheFilesRightsAndWritesThroughALink) {
    namespace fs = std::filesystem;
    const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
    const std::string before = rows(2, "Old");
    writeBytes(file_, before);
    fs::permissions(file_, readable);
    ASSERT_EQ(finished(), phone_.download());
    phone_.add({{"Last Name", u"New"}});
    ASSERT_EQ(finished(), phone_.upload());
    EXPECT_EQ(fs::status(file_).permissions(), readable);

    const fs::path target = file_.parent_path() / "real.csv";
    fs::rename(file_, target);
    fs::create_symlink(target, file_);
    ASSERT_EQ(finished(), phone_.download());
    phone_.add({{"Last Name", u"Newer"}});
    ASSERT_EQ(finished(), phone_.upload());
    ASSERT_TRUE(fs::is_symlink(file_)) << "the link was replaced by a file";
    EXPECT_EQ(fs::read_symlink(file_), target);
    EXPECT_EQ(before + "New,,,,,,,,,,1,,\r\n" + "Newer,,,,,,,,,,1,,\r\n", readBytes(target));
    EXPECT_EQ(fs::status(target).permissions(), readable);
}

// Stops after a given number of rows until the test lets it go on.
class StoppingDownload : public ktl::DownloadCommand {
public:
    StoppingDownload(ktl::Driver* driver, int deviceId, int stopAfter)
        : DownloadCommand(driver, deviceId), stopAfter_(stopAfter) {}

    void awaitStop() { stop_.awaitStop(); }
    void release() { stop_.release(); }

protected:
    void rowStored(int entries) override {
        if (entries == stopAfter_) stop_.stopHere();
    }

private:
    int stopAfter_;
    testsupport::StopPoint stop_{"the download"};
};

TEST_F(KtlTransfer, CancelledDownloadThenUploadLeavesTheFile) {
    const std::string before = rows(10, "Row");
    writeBytes(file_, before);
    auto download = std::make_shared<StoppingDownload>(&phone_.driver(), phone_.id(), 3);
    download->start(download, false);
    download->awaitStop();
    download->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
    download->release();
    const Outcome outcome{download->wait(), download->lastErrorCode()};
    EXPECT_EQ((Outcome{CommandCanceled, 0}), outcome);
    // What was read before the cancel stays in the store.
    EXPECT_EQ(3u, phone_.entries().size());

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

// Where an upload stops until the test lets it go on: on either side of
// putting its file in the transfer file's place.
enum class Side { BeforeReplace, AfterReplace };

class StoppingUpload : public ktl::UploadCommand {
public:
    StoppingUpload(ktl::Driver* driver, int deviceId, Side side) : UploadCommand(driver, deviceId), side_(side) {}

    void awaitStop() { stop_.awaitStop(); }
    void release() { stop_.release(); }

protected:
    bool replaceTransferFile(platform::ReplacementFile& file) override {
        if (side_ == Side::BeforeReplace) stop_.stopHere();
        const bool replaced = UploadCommand::replaceTransferFile(file);
        if (side_ == Side::AfterReplace) stop_.stopHere();
        return replaced;
    }

private:
    Side side_;
    testsupport::StopPoint stop_{"the upload"};
};

// A cancel is looked at last just before the file is replaced: before that
// it keeps the old file and the upload ends canceled; after it, the new file
// is the phone's, and the upload says so.
TEST_F(KtlTransfer, ACancelBeforeTheReplaceKeepsTheOldFileAndOneAfterItIsTooLate) {
    const std::string before = rows(2, "Old");
    const std::string after = before + "New,,,,,,,,,,1,,\r\n";
    struct Case {
        const char* name;
        Side side;
        Outcome outcome;
        const std::string& file;
        std::size_t newEntries;  // store entries still marked New
    };
    const Case cases[] = {
        {"cancel before the replace", Side::BeforeReplace, {CommandCanceled, 0}, before, 1},
        {"cancel after the replace", Side::AfterReplace, finished(), after, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file_, before);
        ASSERT_EQ(finished(), phone_.download());
        phone_.add({{"Last Name", u"New"}});
        auto upload = std::make_shared<StoppingUpload>(&phone_.driver(), phone_.id(), c.side);
        upload->start(upload, false);
        upload->awaitStop();
        upload->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
        upload->release();
        const Outcome outcome{upload->wait(), upload->lastErrorCode()};
        EXPECT_EQ(c.outcome, outcome);
        EXPECT_EQ(c.file, readBytes(file_));
        EXPECT_EQ(0, leftovers(file_));
        std::vector<int> fresh;
        phone_.data().idents(fresh, DS::New);
        EXPECT_EQ(c.newEntries, fresh.size());
    }
}

constexpr const char* kUploaderVariable = "NV_KTL_UPLOADER_FILE";
constexpr const char* kStopVariable = "NV_KTL_UPLOADER_STOP";
constexpr const char* kSignalVariable = "NV_KTL_UPLOADER_SIGNAL";
// The second set's file spans several of the pieces in which the file is
// written.
constexpr int kFirstCount = 6000;
constexpr int kSecondCount = 4000;

void fill(KtlPhone& phone, const std::u16string& prefix, int count) {
    phone.data().setAllStates(DS::Deleted);
    phone.data().acceptChanges();
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        phone.add({{"Last Name", prefix + std::u16string(n.begin(), n.end())}, {"Company", u"Company & Co"},
                   {"Mobile", u"+49 171 1234567"}, {"Address", u"Long Street 12345"}});
    }
}

// Where the uploader tells its parent that it stopped: written from a
// signal handler, so a plain descriptor.
int stopSignal = -1;

// The stopped uploader waits here, in the middle of its write, for its kill.
[[noreturn]] void stopHere(char what) {
    [[maybe_unused]] const ssize_t told = ::write(stopSignal, &what, 1);
    for (;;) ::pause();
}

void stopInTheWrite(int) { stopHere('w'); }

// The child: replaces the file of the first set with the second, and stops
// where its parent says: at a byte of the new file (its size limit is there,
// and the write that goes past it stops in the handler of the signal that
// this sends), or once the upload finished. Then it waits to be killed.
TEST(KtlUploaderChild, UploadsAndStops) {
    const char* file = std::getenv(kUploaderVariable);
    if (!file) GTEST_SKIP() << "runs only as the child of KtlKillTest";
    const std::string stop = std::getenv(kStopVariable);
    stopSignal = std::atoi(std::getenv(kSignalVariable));
    KtlPhone phone;
    phone.openWith(file);
    ASSERT_EQ(finished(), phone.download());
    fill(phone, u"B", kSecondCount);
    if (stop != "end") {
        ASSERT_NE(SIG_ERR, std::signal(SIGXFSZ, stopInTheWrite));
        const rlimit limit{static_cast<rlim_t>(std::stoll(stop)), RLIM_INFINITY};
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
    }
    ASSERT_EQ(finished(), phone.upload());
    stopHere('d');
}

// An uploader started, stopped where the test says and killed there.
class KilledUploader {
public:
    KilledUploader(const std::filesystem::path& file, const std::string& stop) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        read_ = ends[0];
        ::setenv(kUploaderVariable, file.c_str(), 1);
        ::setenv(kStopVariable, stop.c_str(), 1);
        ::setenv(kSignalVariable, std::to_string(ends[1]).c_str(), 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        child_ = platform::startProcess(self, testsupport::childArguments(self, "KtlUploaderChild.UploadsAndStops"));
        ::close(ends[1]);
    }
    ~KilledUploader() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            platform::waitProcess(child_);
        }
        ::close(read_);
    }

    // 'w' stopped in the write, 'd' after the upload; 0 when it ended
    // without stopping. A child that does neither in time ends the test.
    char stopped() {
        if (child_ <= 0) return 0;
        pollfd ready{read_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(testsupport::kStuckLimit).count()) * 3) <= 0)
            testsupport::endStuckTest("the uploader did not stop where it was told", testsupport::kStuckLimit * 3);
        char what = 0;
        return ::read(read_, &what, 1) == 1 ? what : 0;
    }

    // How the child ended: 128 + SIGKILL when it was killed where it stopped.
    int kill() {
        ::kill(child_, SIGKILL);
        const int status = platform::waitProcess(child_);
        child_ = -1;
        return status;
    }

private:
    int read_ = -1;
    pid_t child_ = -1;
};

// The files beside the transfer file, with their sizes.
std::vector<std::uintmax_t> leftoverSizes(const std::filesystem::path& file) {
    std::vector<std::uintmax_t> sizes;
    for (const auto& item : std::filesystem::directory_iterator(file.parent_path()))
        if (item.path() != file) sizes.push_back(item.file_size());
    return sizes;
}

void removeLeftovers(const std::filesystem::path& file) {
    for (const auto& item : std::filesystem::directory_iterator(file.parent_path()))
        if (item.path() != file) std::filesystem::remove(item.path());
}

// An uploader killed while it writes leaves the old file (and its unfinished
// new one, which the next upload does not mind); killed after the upload,
// the new file. Each kill lands where the uploader stopped.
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
    std::string second;
    {
        KilledUploader uploader(file, "end");
        ASSERT_EQ('d', uploader.stopped()) << "the upload did not finish";
        EXPECT_EQ(128 + SIGKILL, uploader.kill());
        second = readBytes(file);
        EXPECT_NE(second.find("\r\nB" + std::to_string(kSecondCount - 1) + ","), std::string::npos)
            << "the new file is not the second set";
        EXPECT_TRUE(leftoverSizes(file).empty());
    }
    const std::uintmax_t piece = 64 * 1024;
    for (const std::uintmax_t at : {std::uintmax_t{1}, piece, piece + 1, 3 * piece + 1000, second.size() / 2,
                                    second.size() - 1}) {
        SCOPED_TRACE("stopped at byte " + std::to_string(at) + " of " + std::to_string(second.size()));
        writeBytes(file, first);
        KilledUploader uploader(file, std::to_string(at));
        ASSERT_EQ('w', uploader.stopped()) << "the uploader did not stop in its write";
        EXPECT_EQ(128 + SIGKILL, uploader.kill());
        const std::string now = readBytes(file);
        EXPECT_TRUE(now == first) << "the old file is not there whole: " << now.size() << " bytes instead of "
                                  << first.size();
        EXPECT_EQ(std::vector<std::uintmax_t>{at}, leftoverSizes(file)) << "the unfinished new file";
        removeLeftovers(file);
    }
}

}  // namespace
}  // namespace ktltest
