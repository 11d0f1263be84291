// The character sets of card values: UTF-8 as cards must hold it, and
// Windows-1252 through the platform's conversion, which keeps its five
// unassigned bytes (as the C1 controls of the same number), so that any
// 8-bit text reads and writes back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vcard {

bool isAscii(std::string_view text);
bool isUtf8(std::string_view text);
std::string windows1252ToUtf8(std::string_view text);
// None when the text holds a character Windows-1252 lacks.
std::optional<std::string> utf8ToWindows1252(std::string_view text);

}  // namespace vcard
