// A failure that ends a routine with one of the library's result codes.
#pragma once

#include <cstdint>

namespace glossor {

struct GlossorFailure {
    std::int32_t code;
};

}  // namespace glossor
