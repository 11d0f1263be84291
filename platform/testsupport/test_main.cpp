// The main of every test program: sets up the process's sandbox before any
// test (or static initialiser of the layer) reads the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/net.h"
#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"

extern char** environ;

namespace testsupport {

namespace {

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
    Environment variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// Only what differs is written back, so that a test that changed nothing
// leaves the environment untouched (threads of the layer may read it).
void restoreEnvironment(const Environment& saved) {
    for (const auto& [name, value] : currentEnvironment())
        if (!saved.count(name)) ::unsetenv(name.c_str());
    for (const auto& [name, value] : saved) {
        const char* now = std::getenv(name.c_str());
        if (!now || value != now) ::setenv(name.c_str(), value.c_str(), 1);
    }
}

// The network namespace of the calling thread, as the kernel names it.
std::string networkNamespace() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/thread-self/ns/net", ignored).string();
}

// A test that moves the program's thread into a network namespace of its
// own would leave every later test of the program there: such a test runs
// in a process of its own (NV_TEST_IN_OWN_PROCESS), unless it is the only
// one. The program fails when a test starts in another test's namespace.
class NamespaceWatch : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override {
        if (leftBy_.empty() || !kept_) return;
        kept_ = false;
        std::fprintf(stderr,
                     "%s.%s runs in the network namespace that %s made: that test must run in a process of its "
                     "own\n",
                     test.test_suite_name(), test.name(), leftBy_.c_str());
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        if (leftBy_.empty() && networkNamespace() != start_)
            leftBy_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    bool kept() const { return kept_; }

private:
    const std::string start_ = networkNamespace();
    std::string leftBy_;
    bool kept_ = true;
};

// What one test leaves in the environment (and the working folder) never
// reaches the next one of the same process: both are put back as they were
// before it. Under CTest every test is the first of its process; run whole,
// the program gives each test the same environment.
class TestIsolation : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        ++testsStarted_;
        environment_ = currentEnvironment();
        std::error_code ignored;
        folder_ = std::filesystem::current_path(ignored);
    }

    void OnTestEnd(const testing::TestInfo&) override {
        restoreEnvironment(environment_);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::current_path(folder_, ignored);
    }

    static int testsStarted() { return testsStarted_; }

private:
    static inline std::atomic<int> testsStarted_{0};
    Environment environment_;
    std::filesystem::path folder_;
};

}  // namespace

bool firstTestOfProcess() { return TestIsolation::testsStarted() <= 1; }

namespace {

// The program run again with the current test alone, as CTest runs it.
OwnProcessResult runInChild() {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The program runs again with this one test, as CTest would run it.
    std::vector<std::string> arguments{"/proc/self/exe", filter, "--gtest_brief=1"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return OwnProcessResult::Failed;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? OwnProcessResult::Passed : OwnProcessResult::Failed;
}

}  // namespace

OwnProcessResult runInOwnProcess() {
    return firstTestOfProcess() ? OwnProcessResult::InPlace : runInChild();
}

OwnProcessResult runAloneInProcess() {
    return testing::UnitTest::GetInstance()->test_to_run_count() == 1 ? OwnProcessResult::InPlace : runInChild();
}

}  // namespace testsupport

// Runtime options of the sanitizer builds, as defaults that the *SAN_OPTIONS
// variables still override. Every test program runs with them, whether
// ctest starts it or a developer does.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    // Also catch a use of a returned frame's locals and a static initialiser
    // that reads another library's statics before they are made.
    return "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
// What the desktop's own libraries keep until the process ends is no leak
// of ours (fontconfig's caches, made when Qt first lays out text).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    // Both stacks of a lock-order inversion, not only the current one.
    return "second_deadlock_stack=1";
}
// Qt's own locks are futexes that the runtime does not see: what Qt's
// worker threads (font and icon loading) share with the GUI thread inside
// Qt is reported as races that are none.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}
#endif

namespace {

// Takes --nv-child out of the arguments; true when it was there.
bool takeChildFlag(int& argc, char** argv) {
    bool child = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--nv-child")
            child = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return child;
}

// Outside a child process the suites of child entry points (testsupport/
// ChildProcess.h) neither run nor are listed, unless the filter names one
// (a parent that starts its child with a filter of its own).
void leaveOutChildEntryPoints() {
    std::string filter = GTEST_FLAG_GET(filter);
    if (filter.substr(0, filter.find('-')).find("Child") != std::string::npos) return;
    filter += filter.find('-') == std::string::npos ? "-*Child.*" : ":*Child.*";
    GTEST_FLAG_SET(filter, filter);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::sandboxDir();
    const bool child = takeChildFlag(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    if (!child) leaveOutChildEntryPoints();
    testing::UnitTest::GetInstance()->listeners().Append(new testsupport::TestIsolation);
    auto* namespaces = new testsupport::NamespaceWatch;
    testing::UnitTest::GetInstance()->listeners().Append(namespaces);
    // A test that forgets to give the program its own network (a loopback
    // one, or a namespace it made) finds no adapter and sends nothing.
    const platform::ScopedAdapterList noAdapters({});
    int result = RUN_ALL_TESTS();
    if (result == 0 && !namespaces->kept()) result = 1;
    testsupport::removeSandbox();
    return result;
}
