// The registry's text form as `reg import` reads it, applied to the registry
// of the target's sandbox.
#include <cstdint>
#include <sstream>
#include <string>

#include "reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    regtool::importText(in, error);
    return 0;
}
