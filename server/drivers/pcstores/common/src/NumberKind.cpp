#include "pcstores/NumberKind.h"

namespace {

// Whether the text begins with the prefix in any letter case.
bool hasPrefix(std::u16string_view text, std::u16string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// Answers true with the number when the text is the prefix in lower case,
// or the prefix in any case and more.
bool stripPrefix(std::u16string_view text, std::u16string_view lowerPrefix, std::u16string_view& number) {
    if (text == lowerPrefix) {
        number = {};
        return true;
    }
    if (text.size() == lowerPrefix.size() || !hasPrefix(text, lowerPrefix)) return false;
    number = text.substr(lowerPrefix.size());
    return true;
}

}  // namespace

KindedNumberView parseNumberKindView(std::u16string_view text) {
    KindedNumberView result;
    if (stripPrefix(text, u"ip:", result.number)) {
        result.kind = NumberKind::Ip;
    } else if (stripPrefix(text, u"uri:", result.number)) {
        result.kind = NumberKind::Uri;
    } else {
        result.number = text;
    }
    return result;
}

KindedNumber parseNumberKind(const std::u16string& text) {
    const KindedNumberView view = parseNumberKindView(text);
    return {view.kind, std::u16string(view.number)};
}

std::u16string formatNumberKind(const std::u16string& number, NumberKind kind) {
    switch (kind) {
        case NumberKind::Intl: return number;
        case NumberKind::Ip: return u"ip:" + number;
        case NumberKind::Uri: return u"uri:" + number;
    }
    return {};
}
