#include "temporary_storage/StoreXml.h"

#include <cstring>
#include <stdexcept>

#include "core/TextConversion.h"

namespace temporary_storage {
namespace {

// Bytes of UTF-8 that stand for characters XML 1.0 cannot carry. Below 0x20
// a byte is always a whole character; U+FFFE and U+FFFF are EF BF BE and
// EF BF BF.
bool forbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }
bool forbiddenNonCharacter(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xEF && i + 2 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF);
}

const char* entity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '\'': return "&apos;";
        case '"': return "&quot;";
        default: return nullptr;
    }
}

}  // namespace

void toStoreUtf8(const std::u16string& text, std::string& utf8) {
    // Three bytes of UTF-8 at most for each UTF-16 unit.
    utf8.resize(text.size() * 3);
    const char16_t* source = text.data();
    auto* begin = reinterpret_cast<unsigned char*>(utf8.data());
    unsigned char* target = begin;
    const ConversionResult result =
        Utf16ToUtf8(&source, text.data() + text.size(), &target, begin + utf8.size(), strictConversion);
    if (result != conversionOK) throw std::runtime_error("Conversion from UTF16 to UTF8 failed");
    utf8.resize(static_cast<std::size_t>(target - begin));
}

std::string toStoreUtf8(const std::u16string& text) {
    std::string utf8;
    toStoreUtf8(text, utf8);
    return utf8;
}

// Calls out(bytes, length) for each piece of the escaped text.
template <class Out>
void escapePieces(std::string_view utf8, Out out) {
    std::size_t plain = 0;  // start of the bytes not written yet
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const char* replacement = entity(utf8[i]);
        const std::size_t skip = forbiddenControl(c) ? 1 : forbiddenNonCharacter(utf8, i) ? 3 : 0;
        if (!replacement && skip == 0) continue;
        out(utf8.data() + plain, i - plain);
        if (replacement) out(replacement, std::char_traits<char>::length(replacement));
        i += skip ? skip - 1 : 0;
        plain = i + 1;
    }
    out(utf8.data() + plain, utf8.size() - plain);
}

std::size_t escapedLength(std::string_view utf8) {
    std::size_t length = 0;
    escapePieces(utf8, [&length](const char*, std::size_t count) { length += count; });
    return length;
}

void escapeXmlInto(std::string_view utf8, char* target) {
    escapePieces(utf8, [&target](const char* bytes, std::size_t count) {
        std::memcpy(target, bytes, count);
        target += count;
    });
}

std::string escapeXml(std::string_view utf8) {
    std::string escaped(escapedLength(utf8), '\0');
    escapeXmlInto(utf8, escaped.data());
    return escaped;
}

}  // namespace temporary_storage
