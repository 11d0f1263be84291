/*
 * Converts text between UTF-16 and narrow code pages through the platform layer, and separately
 * encodes UTF-16 as UTF-8 into a buffer the caller supplies. The buffer converter takes one
 * character at a time: it measures the encoded length, checks the room left and only then writes,
 * so it stops between whole characters. Both positions go back through the pointer arguments,
 * which lets a caller go on with more input or a fresh buffer.
 */
#include "core/TextConversion.h"

#include <string>

// The text's own units are converted, without its terminator, by the
// platform's conversion; the result is as long as the conversion says.
std::string toNarrow(const WCHAR* text, UINT codePage) {
    if (!text) return {};
    return platform::fromUtf16(std::u16string_view(text, platform::wideLength(text)), codePage);
}

std::u16string toWide(const char* text, UINT codePage) {
    if (!text) return {};
    return platform::toUtf16(std::string_view(text), codePage);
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

// Fills from the last byte backwards, six bits at a time, until what is left of c fits beside the
// lead mark. U+20AC with length 3 gives 0xAC, then 0x82, then 0xE2.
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
            // The partner of a high surrogate may come with the next chunk, so the source is put
            // back on it, in either mode.
            if (source >= sourceEnd) {
                source = characterStart;
                result = sourceExhausted;
                break;
            }
            const char32_t low = *source;
            if (low >= kLowFirst && low <= kLowLast) {
                // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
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
        // Unless the conversion is strict, a lone surrogate gets this far and is encoded as three
        // bytes.
        const int length = utf8Length(c);
        // Stepping back covers both units of a pair, so a retry with more room encodes the whole
        // character again.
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
