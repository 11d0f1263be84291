// Every test process runs in a sandbox of its own: a fresh folder that holds
// its registry stores and its XDG data and config folders, removed at exit.
#pragma once

#include <filesystem>

namespace testsupport {

// The sandbox folder of this test process.
const std::filesystem::path& sandboxDir();

// A fresh empty folder inside the sandbox.
std::filesystem::path freshDir(const std::string& name);

}  // namespace testsupport
