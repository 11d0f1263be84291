// A test program never reads or writes the user's own settings: Quorrel
// reads them at first use, after the test's sandbox exists, not while the
// library loads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testsupport/Sandbox.h"

extern char** environ;

namespace {

constexpr const char* kChildVariable = "NV_QUORREL_SANDBOX_CHILD";

// This process's environment with the user's configuration folder moved,
// the registry where a user's lies, and the mark of the child.
std::vector<std::string> userEnvironment(const std::filesystem::path& config) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("NORVANE_REGISTRY_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    env.push_back(std::string(kChildVariable) + "=1");
    return env;
}

int run(const std::vector<std::string>& arguments, std::vector<std::string> env) {
    std::vector<std::string> args = arguments;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child's report is not this test's: ctest would read its lines.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every file under the folder with its bytes.
std::map<std::string, std::string> contents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        std::ifstream in(item.path(), std::ios::binary);
        files[item.path().string()] =
            item.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
                                   : std::string("<folder>");
    }
    return files;
}

TEST(QuorrelSandbox, TestProgramLeavesTheUsersSettingsUntouched) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "runs only in the parent";
    const auto config = testsupport::freshDir("user-config");
    const auto trace = config / "user-trace.txt";
    const auto env = userEnvironment(config);
    const std::string key = "HKCU\\Software\\Quorrel\\QUORREL";
    ASSERT_EQ(run({NV_REG_TOOL, "add", key, "/v", "Level", "/t", "REG_DWORD", "/d", "4"}, env), 0);
    ASSERT_EQ(run({NV_REG_TOOL, "add", key, "/v", "Output", "/d", trace.string()}, env), 0);
    const auto before = contents(config);
    ASSERT_FALSE(before.empty()) << "the user's store lies in the folder";

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(run({self, "--gtest_filter=QuorrelRegistrySettings.*:QuorrelSandbox.*"}, env), 0);
    EXPECT_EQ(contents(config), before);
    EXPECT_FALSE(std::filesystem::exists(trace));
}

}  // namespace
