// The conversions Glossor needs, on the platform's text layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glossor {

// Invalid sequences become U+FFFD, as the system conversion without flags
// does.
std::u16string utf8ToUtf16(std::string_view text);

// The narrow "ANSI" code page of this system is UTF-8; numbered code pages
// turn characters they lack into "?". Nothing when the code page is unknown.
std::optional<std::string> toCodePage(std::u16string_view text, std::uint32_t codePage);
std::optional<std::u16string> fromCodePage(std::string_view text, std::uint32_t codePage);

}  // namespace glossor
