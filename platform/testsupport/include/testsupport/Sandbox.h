// Every test process runs in a sandbox of its own: a fresh folder that holds
// its registry stores, its home and XDG folders and its lock folder, removed
// at exit (kept when NORVANE_KEEP_TEST_DIR is set). The shared test main
// makes it first thing; a program without that main (a fuzz target) makes it
// before anything else reads the environment.
// Within a process, each test finds the environment as the one before it
// found it (see test_main.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The sandbox folder of this test process; the first call makes it and
// points the environment into it.
const std::filesystem::path& sandboxDir();

// Removes the sandbox folder and everything in it.
void removeSandbox();

// A fresh empty folder inside the sandbox.
std::filesystem::path freshDir(const std::string& name);

// Empty registry stores for the rest of the current test, which reads the
// stores whole (lists every key): what earlier tests of the process wrote
// is not in them. The shared test main puts the process's stores back when
// the test ends.
std::filesystem::path useOwnRegistry();

}  // namespace testsupport
