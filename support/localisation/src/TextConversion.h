// Conversions between UTF-8, UTF-16 and the code pages callers name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glossor {

// Invalid sequences become U+FFFD, as the system conversion without flags
// does.
std::u16string utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// The narrow "ANSI" code page of this system is UTF-8; other code pages go
// through iconv. Nothing when the code page is unknown or the text has no
// form in it.
std::optional<std::string> toCodePage(std::u16string_view text, std::uint32_t codePage);
std::optional<std::u16string> fromCodePage(std::string_view text, std::uint32_t codePage);

}  // namespace glossor
