// Kalmora across starts: what it keeps between two runs, and the real
// program started twice and shown.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "ShellFixture.h"
#include "platform/process.h"
#include "testsupport/Sandbox.h"

using namespace kalmora;
using namespace kalmoratest;
namespace fs = std::filesystem;

// Checks what outlasts a single run, first with several starts inside the test process and then
// with the built program as a child process. The in-process test changes the geometry, splitter
// and plug-in, closes the window and destroys the Startup before it starts again, so the values
// can only come from storage. The child-process tests pass settings through environment variables,
// follow the child by polling its log file, and collect its exit code under a time limit. They
// look for the same message texts and plug-in lines that the in-process tests use.
TEST_F(ShellTest, GeometryTreeWidthAndSelectedPluginAreKeptAcrossStartsWithoutCreeping) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Beta", "Beta");
    auto* window = start();
    ASSERT_NE(window, nullptr);
    // A node's key is the control name, a NUL and the plug-in's own key. Clicking it makes Beta
    // current, so that the stored plug-in differs from the one that sorts first.
    window->nodeClick(window->nodeByKey(std::string("Beta") + '\0' + "Home"));
    window->setGeometry(123, 77, 700, 500);
    window->splitterMouseDown(400);
    window->splitterMouseMove(430, Qt::LeftButton, true);
    // Read back rather than calculated from the 30 pixels of the drag, so the test does not depend
    // on how the splitter limits or scales a move.
    const double tree = window->splitter().treeWidth;
    window->close();
    ASSERT_TRUE(startup_->window->Plugins().empty()) << "closed";
    startup_.reset();

    // Two further runs, because a small error in saving or restoring adds up: an offset of one
    // pixel per run would be two by run 3.
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        window = start();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->geometry(), QRect(123, 77, 700, 500));
        EXPECT_EQ(window->splitter().treeWidth, tree);
        EXPECT_EQ(window->currentPlugin()->name(), "Beta");
        window->close();
        startup_.reset();
    }
    window = start("/show-component Alpha");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->currentPlugin()->name(), "Alpha") << "the command line wins over the stored plug-in";
}

namespace {

// A file that does not exist yet reads as an empty string, so it can be polled before the child
// has created it.
std::string readFile(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// Asks about every 50 ms until the limit, on the steady clock, so a change of the system time
// cannot shorten or stretch the wait. A limit of zero returns false without asking.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Starts the real program with its diagnostic output in a file.
pid_t startKalmora(const fs::path& output, const std::vector<std::string>& extraEnvironment = {}) {
    ::setenv("NORVANE_DEBUG_OUTPUT", output.c_str(), 1);
    ::setenv("NORVANE_UNANSWERED_MODAL", "answer", 1);
    // putenv() keeps the pointer and makes no copy, so the entry must leave the environment before
    // the caller's strings die. NORVANE_SCREENSHOT is taken out again below.
    for (const auto& assignment : extraEnvironment) ::putenv(const_cast<char*>(assignment.c_str()));
    // The variables have to be set before this call for the child to get them. Afterwards the test
    // process goes back to no debug output and to aborting on an unanswered message box.
    const pid_t pid = platform::startProcess(KALMORA_PROGRAM, {"kalmora"});
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
    ::setenv("NORVANE_UNANSWERED_MODAL", "abort", 1);
    ::unsetenv("NORVANE_SCREENSHOT");
    return pid;
}

// Returns the exit code, 128 plus the signal number if a signal ended the process (SIGTERM, 15,
// gives 143), or -1 if it had to be killed at the limit. The process is reaped on each of these
// paths.
int exitCodeWithin(pid_t pid, std::chrono::seconds limit) {
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Puts a copy where people look at the pictures, replacing the one there in
// one step, so that a run at the same time never sees half a file.
void publishPicture(const fs::path& picture) {
    const fs::path target = fs::path(KALMORA_ARTEFACTS) / picture.filename();
    fs::create_directories(target.parent_path());
    // The process id keeps parallel runs from writing to the same part file. It lies beside the
    // target because a rename replaces a file in one step only within one file system.
    const fs::path part = target.string() + ".part-" + std::to_string(::getpid());
    fs::copy_file(picture, part, fs::copy_options::overwrite_existing);
    fs::rename(part, target);
}

}  // namespace

TEST_F(ShellTest, TheSecondStartOfTheRealProgramSaysItIsRunningAndEnds) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    const auto dir = testsupport::freshDir("two-starts");
    const pid_t first = startKalmora(dir / "first.log");
    ASSERT_GT(first, 0);
    // The second start must wait for this line: before it, the first instance might not have taken
    // the lock yet. The log is printed if the line never comes.
    ASSERT_TRUE(waitFor([&] { return readFile(dir / "first.log").find("EXIT Startup.Main()") != std::string::npos; }))
        << readFile(dir / "first.log");
    EXPECT_NE(readFile(dir / "first.log").find("Component Alpha succesfully initialized"), std::string::npos);

    const pid_t second = startKalmora(dir / "second.log");
    EXPECT_EQ(exitCodeWithin(second, std::chrono::seconds(30)), 0);
    const std::string said = readFile(dir / "second.log");
    EXPECT_NE(said.find("[MODAL] " + translated("pace&link") + ": " + translated("OrvalithAlreadyRunning")),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("cp_init"), std::string::npos) << "the second start creates no plug-in";

    // Signal 0 is not delivered; the call only asks whether the process exists.
    EXPECT_EQ(::kill(first, 0), 0) << "the first instance is untouched";
    ::kill(first, SIGTERM);
    // Collects the ended child, or kills it after ten seconds, so that none outlives the test.
    exitCodeWithin(first, std::chrono::seconds(10));
}

TEST_F(ShellTest, TheRealProgramShowsItsWindowAndAPictureOfItIsSaved) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Beta", "Beta");
    setBehaviour("Alpha", "DisplayName", "Alpha phone books");
    setBehaviour("Beta", "DisplayName", "Beta handsets");
    const auto dir = testsupport::freshDir("picture");
    // The program draws into this run's own folder: the whole-program run of
    // this suite runs the same test at the same time.
    const fs::path picture = dir / "kalmora-main-window.png";
    static std::string assignment;
    assignment = "NORVANE_SCREENSHOT=" + picture.string();
    const pid_t pid = startKalmora(dir / "run.log", {assignment});
    // The test sends no signal within the limit, so the program has to save the picture and end by
    // itself with code 0.
    EXPECT_EQ(exitCodeWithin(pid, std::chrono::seconds(60)), 0) << readFile(dir / "run.log");
    const std::string log = readFile(dir / "run.log");
    EXPECT_NE(log.find("Kalmora: the main window is exposed"), std::string::npos) << log;
    QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull()) << picture;
    EXPECT_GE(image.width(), 400);
    EXPECT_GE(image.height(), 300);
    // Every seventh pixel in both directions is enough: a 400 by 300 picture gives 58 times 43, or
    // 2494, samples. An evenly filled window would yield a single colour.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "a blank picture";
    // A picture that cannot be read never gets here, but one that fails a size or colour check is
    // still published and can be looked at.
    publishPicture(picture);
}
