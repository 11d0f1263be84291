#include "core/TextConversion.h"

#include <algorithm>
#include <string>
#include <vector>

// The text's own units are converted, without its terminator, and the
// result is as long as the conversion says: some code pages turn a zero
// into something else ("?", "+AA"), so a result never ends at a zero of its own.
std::string toNarrow(const WCHAR* text, UINT codePage) {
    if (!text) return {};
    const int length = static_cast<int>(std::char_traits<WCHAR>::length(text));
    if (length == 0) return {};
    const int size = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    const int written = WideCharToMultiByte(codePage, 0, text, length, result.data(), size, nullptr, nullptr);
    if (written <= 0) return {};
    result.resize(static_cast<std::size_t>(std::min(written, size)));
    return result;
}

std::u16string toWide(const char* text, UINT codePage) {
    if (!text) return {};
    const int length = static_cast<int>(std::char_traits<char>::length(text));
    if (length == 0) return {};
    const int size = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (size <= 0) return {};
    std::u16string result(static_cast<std::size_t>(size), u'\0');
    const int written = MultiByteToWideChar(codePage, 0, text, length, result.data(), size);
    if (written <= 0) return {};
    result.resize(static_cast<std::size_t>(std::min(written, size)));
    return result;
}

namespace {

constexpr char32_t kHighFirst = 0xD800, kHighLast = 0xDBFF, kLowFirst = 0xDC00, kLowLast = 0xDFFF;

int utf8Length(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    if (c < 0x110000) return 4;
    return 3;  // replaced by U+FFFD
}

void writeUtf8(char32_t c, int length, unsigned char* out) {
    static const unsigned char leadMarks[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    if (c >= 0x110000) c = 0xFFFD;
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<unsigned char>(c | leadMarks[length]);
}

}  // namespace

ConversionResult Utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, unsigned char** targetStart,
                             unsigned char* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const char16_t* source = *sourceStart;
    unsigned char* target = *targetStart;
    while (source < sourceEnd) {
        const char16_t* characterStart = source;
        char32_t c = *source++;
        if (c >= kHighFirst && c <= kHighLast) {
            if (source >= sourceEnd) {
                source = characterStart;
                result = sourceExhausted;
                break;
            }
            const char32_t low = *source;
            if (low >= kLowFirst && low <= kLowLast) {
                c = ((c - kHighFirst) << 10) + (low - kLowFirst) + 0x10000;
                ++source;
            } else if (flags == strictConversion) {
                source = characterStart;
                result = sourceIllegal;
                break;
            }
        } else if (flags == strictConversion && c >= kLowFirst && c <= kLowLast) {
            source = characterStart;
            result = sourceIllegal;
            break;
        }
        const int length = utf8Length(c);
        if (targetEnd - target < length) {
            source = characterStart;
            result = targetExhausted;
            break;
        }
        writeUtf8(c, length, target);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}
