/*
 * Tests whether text is ASCII or well-formed UTF-8 and converts between UTF-8 and Windows-1252,
 * with UTF-16 as the step between. isUtf8 walks the text one sequence at a time through
 * sequenceAt, and utf8ToWindows1252 calls it before converting, so malformed input gives none
 * instead of a partly converted text. No state is kept between calls.
 */
#include "charset.h"

#include <cstdint>

#include "platform/text.h"

namespace vcard {
namespace {

constexpr UINT kWindows1252 = 1252;

// The length of the valid UTF-8 sequence at the start, 0 when there is none.
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t& c) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t lowest = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = c << 6 | (next & 0x3F);
    }
    // Lead and continuation bytes alone still let bad values through: E0 80 80 decodes to 0, below
    // 0x800, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000. Each gives length 0.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = sequenceAt(text, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view text) {
    return platform::utf16ToUtf8(platform::toUtf16(text, kWindows1252));
}

std::optional<std::string> utf8ToWindows1252(std::string_view text) {
    if (!isUtf8(text)) return std::nullopt;
    // WideCharToMultiByte returns 0 for an input length of 0, which the check below would take for
    // a failed conversion.
    if (text.empty()) return std::string();
    const std::u16string wide = platform::utf8ToUtf16(text);
    // One byte for each unit: a surrogate pair is no Windows-1252 character.
    std::string out(wide.size(), '\0');
    BOOL replaced = FALSE;
    const int length = WideCharToMultiByte(kWindows1252, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                           static_cast<int>(out.size()), nullptr, &replaced);
    if (replaced || length <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace vcard
