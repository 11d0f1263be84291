// The kind of a phone number, kept in the stores as a prefix of the number
// text: none for an international number, "ip:" or "uri:" otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class NumberKind : std::int32_t {
    Intl = 0,
    Ip = 1,
    Uri = 2,
};

struct KindedNumber {
    NumberKind kind = NumberKind::Intl;
    std::u16string number;
};

// The prefix is recognised in any letter case; a text that is the prefix
// alone counts as an empty number of that kind only in lower case.
KindedNumber parseNumberKind(const std::u16string& text);
// The same without a copy: the number is a part of the text.
struct KindedNumberView {
    NumberKind kind = NumberKind::Intl;
    std::u16string_view number;
};
KindedNumberView parseNumberKindView(std::u16string_view text);
// Any kind other than the three gives the empty text.
std::u16string formatNumberKind(const std::u16string& number, NumberKind kind);
