/*
 * Shortens and upper-cases UTF-16 text without splitting surrogate pairs, for fitting values into
 * properties and for comparing names.
 */
#include "logic/EntryText.h"

#include <QChar>

namespace pellion {

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// The length counts UTF-16 units, and zero or less means no limit. "ab" followed by an emoji has
// four units; cut to 3 it becomes "ab", not "ab" and half a character.
std::u16string cutToLength(const std::u16string& text, LONG length) {
    if (length <= 0 || text.size() <= static_cast<std::size_t>(length)) return text;
    auto end = static_cast<std::size_t>(length);
    // The pair would lose its second half: the character goes whole.
    if (isHigh(text[end - 1]) && isLow(text[end])) --end;
    return text.substr(0, end);
}

// Each character maps to exactly one, so "ß" stays as it is. A surrogate without its partner is
// handled as a single unit.
std::u16string upperCase(const std::u16string& text) {
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const char32_t upper = QChar::toUpper(c);
        if (QChar::requiresSurrogates(upper)) {
            result.push_back(QChar::highSurrogate(upper));
            result.push_back(QChar::lowSurrogate(upper));
        } else {
            result.push_back(static_cast<char16_t>(upper));
        }
    }
    return result;
}

}  // namespace pellion
