// How the fuzz targets read their input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input as UTF-8 text, as the stores and peers hand their texts on in
// UTF-16 (bytes that are no UTF-8 become replacement characters).
inline std::u16string wideOf(const std::uint8_t* data, std::size_t size) {
    return platform::utf8ToUtf16(bytesOf(data, size));
}

}  // namespace fuzz
