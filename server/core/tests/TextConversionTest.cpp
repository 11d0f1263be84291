/*
 * Checks the UTF-16 to UTF-8 converter and the code page helpers against fixed inputs. convert
 * runs one conversion into a buffer of exactly the requested size and returns the result, the
 * bytes written and the units consumed, which a table of edge cases then compares. The code page
 * tests call toNarrow and toWide directly.
 */
#include "core/TextConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Outcome {
    ConversionResult result;
    std::vector<unsigned char> bytes;
    std::size_t consumed;
};

Outcome convert(std::u16string source, std::size_t room, ConversionFlags flags) {
    std::vector<unsigned char> target(room);
    const char16_t* from = source.data();
    unsigned char* to = target.data();
    auto result = Utf16ToUtf8(&from, source.data() + source.size(), &to, target.data() + target.size(), flags);
    // The converter moves both pointers, so the distances from the starts give what was written
    // and what was read, also after a failure.
    return {result, std::vector<unsigned char>(target.data(), to), static_cast<std::size_t>(from - source.data())};
}

TEST(Utf16ToUtf8, EdgeCases) {
    struct Case {
        std::u16string source;
        std::size_t room;
        ConversionFlags flags;
        ConversionResult result;
        std::vector<unsigned char> bytes;
        std::size_t consumed;
    };
    // D83D DE00 is U+1F600 and takes four bytes. A high half at the very end is exhausted input
    // under both flags. Any other lone half is illegal when strict and three bytes when lenient. A
    // character that does not fit is left unread: the euro sign needs three bytes, so room for two
    // writes nothing.
    const Case cases[] = {
        {u"\xD83D\xDE00", 8, strictConversion, conversionOK, {0xF0, 0x9F, 0x98, 0x80}, 2},
        {u"A\xD83D", 8, strictConversion, sourceExhausted, {'A'}, 1},
        {u"A\xD83D", 8, lenientConversion, sourceExhausted, {'A'}, 1},
        {u"\xDE00", 8, strictConversion, sourceIllegal, {}, 0},
        {u"\xDE00", 8, lenientConversion, conversionOK, {0xED, 0xB8, 0x80}, 1},
        {u"\xD83Dx", 8, strictConversion, sourceIllegal, {}, 0},
        {u"\xD83Dx", 8, lenientConversion, conversionOK, {0xED, 0xA0, 0xBD, 'x'}, 2},
        {u"\x20AC", 2, strictConversion, targetExhausted, {}, 0},
        {u"a\x00E9\x20AC", 3, strictConversion, targetExhausted, {'a', 0xC3, 0xA9}, 2},
        {u"", 0, strictConversion, conversionOK, {}, 0},
    };
    for (const auto& c : cases) {
        auto outcome = convert(c.source, c.room, c.flags);
        EXPECT_EQ(outcome.result, c.result) << c.source.size();
        EXPECT_EQ(outcome.bytes, c.bytes);
        EXPECT_EQ(outcome.consumed, c.consumed);
    }
}

TEST(CodePageTexts, NarrowAndWide) {
    EXPECT_EQ(toNarrow(u"", CP_ACP), "");
    EXPECT_EQ(toNarrow(nullptr, CP_ACP), "");
    EXPECT_EQ(toNarrow(u"Grüße", GetACP()), "Grüße");
    // The literal is split because the hex escape would otherwise take the "e" as another digit.
    EXPECT_EQ(toNarrow(u"Grüße", 1252), "Gr\xFC\xDF" "e");
    EXPECT_EQ(toWide("Gr\xFC\xDF" "e", 1252), u"Grüße");
    EXPECT_EQ(toWide("Phone", GetACP()), u"Phone");
    EXPECT_EQ(toWide("", CP_ACP), u"");
    EXPECT_EQ(toNarrow(u"x", 99999), "");  // no such code page
}

// Code pages that write a zero unit as something else: the result is the
// text's own conversion, never more, and nothing is read past the buffer.
TEST(CodePageTexts, CodePagesWithoutAZeroTerminator) {
    // Code page 1200 is little-endian UTF-16, two bytes a unit. The length 4 is given because the
    // literal contains zeros.
    EXPECT_EQ(toNarrow(u"ab", 1200), std::string("a\0b\0", 4));
    EXPECT_EQ(toNarrow(u"ab", CP_UTF7), "ab");
    // Bytes 61 and 62 form one little-endian unit, 6261.
    EXPECT_EQ(toWide("ab", 1200), u"\u6261");
    EXPECT_EQ(toWide("ab", CP_UTF7), u"ab");
}

}  // namespace
