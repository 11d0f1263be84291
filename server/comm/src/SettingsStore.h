// The one place where this library reads its settings from the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace comm {

namespace comm_settings {

enum class Scope { User, Machine };

// A text value of at most maxChars characters; none when the key or value
// cannot be read or the text is longer.
std::optional<std::string> readText(Scope scope, const char* key, const char* name, std::size_t maxChars);
// A 4-byte value (its type is not checked).
std::optional<std::uint32_t> readNumber(Scope scope, const char* key, const char* name);

}  // namespace comm_settings

}  // namespace comm
