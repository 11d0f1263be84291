// The character sets of card values that the platform's conversions do not
// cover as cards need them: Windows-1252 with its five unassigned bytes
// kept (as the C1 controls of the same number), so that any 8-bit text
// reads and writes back byte for byte.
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
