// Every test process runs in a sandbox of its own: a fresh folder that holds
// its registry stores and its XDG data and config folders, removed at exit.
// Within a process, each test finds the environment as the one before it
// found it (see test_main.cpp).
#pragma once

#include <filesystem>

namespace testsupport {

// The sandbox folder of this test process.
const std::filesystem::path& sandboxDir();

// A fresh empty folder inside the sandbox.
std::filesystem::path freshDir(const std::string& name);

// Empty registry stores for the rest of the current test, which reads the
// stores whole (lists every key): what earlier tests of the process wrote
// is not in them. The shared test main puts the process's stores back when
// the test ends.
std::filesystem::path useOwnRegistry();

}  // namespace testsupport
