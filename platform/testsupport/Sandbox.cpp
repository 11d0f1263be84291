// The sandbox of a test process: made before anything of the layer reads the
// environment, removed when the process ends well.
#include "testsupport/Sandbox.h"

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <string>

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
    // The user's home too, for what the desktop's libraries keep there
    // (font caches, settings of their own) when no XDG folder names a place.
    set("HOME", dir / "home");
    set("XDG_DATA_HOME", dir / "data");
    set("XDG_CONFIG_HOME", dir / "config");
    set("XDG_CACHE_HOME", dir / "cache");
    set("XDG_STATE_HOME", dir / "state");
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

void removeSandbox() {
    if (std::getenv("NORVANE_KEEP_TEST_DIR")) return;
    std::error_code ignored;
    std::filesystem::remove_all(sandboxDir(), ignored);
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

}  // namespace testsupport
