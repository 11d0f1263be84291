#include "temporary_storage/StoreXml.h"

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

std::string toStoreUtf8(const std::u16string& text) {
    if (text.empty()) return {};
    // Three bytes of UTF-8 at most for each UTF-16 unit.
    std::string bytes(text.size() * 3, '\0');
    const char16_t* source = text.data();
    auto* target = reinterpret_cast<unsigned char*>(bytes.data());
    const ConversionResult result = Utf16ToUtf8(&source, text.data() + text.size(), &target,
                                                target + bytes.size(), strictConversion);
    if (result != conversionOK) throw std::runtime_error("Conversion from UTF16 to UTF8 failed");
    bytes.resize(static_cast<std::size_t>(target - reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

std::string escapeXml(std::string_view utf8) {
    std::string escaped;
    escaped.reserve(utf8.size() + utf8.size() / 8);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (forbiddenControl(static_cast<unsigned char>(utf8[i]))) continue;
        if (forbiddenNonCharacter(utf8, i)) {
            i += 2;
            continue;
        }
        if (const char* replacement = entity(utf8[i])) {
            escaped += replacement;
        } else {
            escaped += utf8[i];
        }
    }
    return escaped;
}

}  // namespace temporary_storage
