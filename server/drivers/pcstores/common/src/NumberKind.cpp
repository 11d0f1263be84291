#include "pcstores/NumberKind.h"

#include <string_view>

#include "TextSplit.h"

namespace {

using pcstores::ContactPattern;

// Answers true with the number when the text starts with the prefix.
bool stripPrefix(const std::u16string& text, const std::u16string& lowerPrefix, ContactPattern pattern,
                 std::u16string& number) {
    if (text == lowerPrefix) {
        number.clear();
        return true;
    }
    auto pieces = pcstores::splitAt(pattern, text);
    if (pieces.size() != 1 || pieces.front() == text) return false;
    number = std::move(pieces.front());
    return true;
}

}  // namespace

namespace {

// Whether the text begins with the prefix in any letter case: only then
// can a pattern strip it.
bool mayHavePrefix(const std::u16string& text, std::u16string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

KindedNumber parseNumberKind(const std::u16string& text) {
    KindedNumber result;
    if (!mayHavePrefix(text, u"ip:") && !mayHavePrefix(text, u"uri:")) {
        result.number = text;
    } else if (stripPrefix(text, u"ip:", ContactPattern::IpPrefix, result.number)) {
        result.kind = NumberKind::Ip;
    } else if (stripPrefix(text, u"uri:", ContactPattern::UriPrefix, result.number)) {
        result.kind = NumberKind::Uri;
    } else {
        result.number = text;
    }
    return result;
}

std::u16string formatNumberKind(const std::u16string& number, NumberKind kind) {
    switch (kind) {
        case NumberKind::Intl: return number;
        case NumberKind::Ip: return u"ip:" + number;
        case NumberKind::Uri: return u"uri:" + number;
    }
    return {};
}
