// The registry's text form as `reg import` reads it, applied to a registry
// of the target's own (a temporary folder, removed at exit).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "reg_text.h"

namespace {

std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvane-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder() = pattern;
    std::atexit(removeFolder);
    ::setenv("NORVANE_REGISTRY_DIR", pattern.c_str(), 1);
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    regtool::importText(in, error);
    return 0;
}
