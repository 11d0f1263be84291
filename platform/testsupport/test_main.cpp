// The main of every test program: sets up the process's sandbox before any
// test (or static initialiser of the layer) reads the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"

extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kSandboxVariable = "NORVANE_TEST_SANDBOX";

// A test program that a test starts (and may kill) makes its sandbox inside
// its parent's, which the parent removes: nothing is left in the temporary
// folder, whatever becomes of the child.
std::filesystem::path sandboxParent() {
    const char* parent = std::getenv(kSandboxVariable);
    std::error_code error;
    if (parent && *parent && std::filesystem::is_directory(parent, error)) return parent;
    return std::filesystem::temp_directory_path();
}

std::filesystem::path makeSandbox() {
    std::string pattern = (sandboxParent() / "norvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::filesystem::path dir(pattern);
    ::setenv(kSandboxVariable, dir.c_str(), 1);
    auto set = [&](const char* name, const std::filesystem::path& value) {
        std::filesystem::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    };
    set("NORVANE_REGISTRY_DIR", dir / "registry");
    set("XDG_DATA_HOME", dir / "data");
    set("XDG_CONFIG_HOME", dir / "config");
    set("XDG_RUNTIME_DIR", dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A modal that no test answers ends the test instead of waiting forever.
    if (!std::getenv("NORVANE_UNANSWERED_MODAL")) ::setenv("NORVANE_UNANSWERED_MODAL", "abort", 1);
    // Machine-wide named mutexes too live in the sandbox.
    set("NORVANE_GLOBAL_LOCK_DIR", dir / "locks");
    if (!std::getenv("NORVANE_DEBUG_OUTPUT")) ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
    return dir;
}

}  // namespace

const std::filesystem::path& sandboxDir() {
    static const std::filesystem::path dir = makeSandbox();
    return dir;
}

std::filesystem::path useOwnRegistry() {
    const auto dir = freshDir("registry");
    ::setenv("NORVANE_REGISTRY_DIR", dir.c_str(), 1);
    return dir;
}

std::filesystem::path freshDir(const std::string& name) {
    static std::atomic<int> counter{0};
    auto dir = sandboxDir() / (name + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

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

OwnProcessResult runInOwnProcess() {
    if (firstTestOfProcess()) return OwnProcessResult::InPlace;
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
    const auto dir = testsupport::sandboxDir();
    const bool child = takeChildFlag(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    if (!child) leaveOutChildEntryPoints();
    testing::UnitTest::GetInstance()->listeners().Append(new testsupport::TestIsolation);
    int result = RUN_ALL_TESTS();
    if (!std::getenv("NORVANE_KEEP_TEST_DIR")) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return result;
}
