#include "temporary_storage/StoreXml.h"

#include <cstring>
#include <stdexcept>

namespace temporary_storage {
namespace {

constexpr char16_t kHighFirst = 0xD800, kHighLast = 0xDBFF, kLowFirst = 0xDC00, kLowLast = 0xDFFF;

// Bytes of UTF-8 that stand for characters XML 1.0 cannot carry. Below 0x20
// a byte is always a whole character; U+FFFE and U+FFFF are EF BF BE and
// EF BF BF.
constexpr bool forbiddenControl(char32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }
bool forbiddenNonCharacter(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xEF && i + 2 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF);
}

constexpr const char* entity(char32_t c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '\'': return "&apos;";
        case '"': return "&quot;";
        default: return nullptr;
    }
}

// What becomes of each ASCII character in the file, looked up rather than
// tested character by character: most values are plain ASCII.
enum class Ascii : unsigned char { Plain, Entity, Dropped };
struct AsciiTable {
    Ascii kind[0x80];
    constexpr AsciiTable() : kind() {
        for (char32_t c = 0; c < 0x80; ++c)
            kind[c] = entity(c) ? Ascii::Entity : forbiddenControl(c) ? Ascii::Dropped : Ascii::Plain;
    }
};
constexpr AsciiTable kAscii;

// The longest an escaped unit can get ("&quot;"); no character of UTF-8
// needs more bytes than its UTF-16 units times this.
constexpr std::size_t kMostBytesPerUnit = 6;

char* putEntity(char* target, char16_t c) {
    const char* replacement = entity(c);
    const std::size_t length = std::char_traits<char>::length(replacement);
    std::memcpy(target, replacement, length);
    return target + length;
}

}  // namespace

// One pass over the UTF-16 text straight into room made once: the common
// plain ASCII needs one look-up a unit.
void appendStoreValue(std::u16string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + text.size() * kMostBytesPerUnit);
    char* const begin = out.data();
    char* target = begin + start;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            const Ascii kind = kAscii.kind[c];
            if (kind == Ascii::Plain)
                *target++ = static_cast<char>(c);
            else if (kind == Ascii::Entity)
                target = putEntity(target, c);
        } else if (c < 0x800) {
            *target++ = static_cast<char>(0xC0 | (c >> 6));
            *target++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= kHighFirst && c <= kLowLast) {
            const bool paired = c <= kHighLast && i + 1 < text.size() && text[i + 1] >= kLowFirst && text[i + 1] <= kLowLast;
            if (!paired) {
                out.resize(start);
                throw std::runtime_error("Conversion from UTF16 to UTF8 failed");
            }
            const char32_t cp = 0x10000 + ((char32_t{c} - kHighFirst) << 10) + (char32_t{text[++i]} - kLowFirst);
            *target++ = static_cast<char>(0xF0 | (cp >> 18));
            *target++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *target++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *target++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (c < 0xFFFE) {
            *target++ = static_cast<char>(0xE0 | (c >> 12));
            *target++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *target++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(target - begin));
}

std::string escapeXml(std::string_view utf8) {
    std::string escaped;
    escaped.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (const char* replacement = entity(c))
            escaped += replacement;
        else if (forbiddenNonCharacter(utf8, i))
            i += 2;
        else if (!forbiddenControl(c))
            escaped += utf8[i];
    }
    return escaped;
}

}  // namespace temporary_storage
