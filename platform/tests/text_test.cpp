#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include "platform/text.h"

using namespace platform;

namespace {

TEST(Text, AnsiIsUtf8) {
    EXPECT_EQ(GetACP(), CP_UTF8);
    const char* text = "Grüße 😀";
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    ASSERT_EQ(needed, 9);  // 7 characters, one of them a surrogate pair, and the NUL
    std::u16string wide(static_cast<std::size_t>(needed), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed), needed);
    EXPECT_EQ(wide, std::u16string(u"Grüße 😀") + u'\0');

    needed = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<std::size_t>(needed), '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, back.data(), needed, nullptr, nullptr), needed);
    EXPECT_STREQ(back.c_str(), text);
}

TEST(Text, TooSmallTargetsAndBadInput) {
    char16_t small[2];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Invalid UTF-8 becomes U+FFFD, or fails when asked to.
    EXPECT_EQ(toUtf16("a\xFF" "b"), u"a\uFFFDb");
    std::u16string appended = u"x";
    appendUtf8AsUtf16(appended, "a\xFF" "\xF0\x9F\x98\x80" "\xE2\x82");  // a cut sequence at the end
    EXPECT_EQ(appended, u"xa\uFFFD😀\uFFFD\uFFFD");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    const char16_t lone[] = {u'a', 0xD83D, u'b'};
    EXPECT_EQ(fromUtf16(std::u16string_view(lone, 3)), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Runs of ASCII are taken eight bytes at a time: whatever else comes in a
// run, at whatever place and of whatever length, comes out as on its own.
TEST(Text, AsciiRunsAroundOtherCharacters) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } others[] = {{"\xC3\xBC", u"ü"}, {"\xE2\x82\xAC", u"€"}, {"\xF0\x9F\x98\x80", u"😀"}, {"\xFF", u"\uFFFD"}};
    const std::size_t afters[] = {0, 1, 7, 8, 9, 16};
    for (const auto& other : others) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : afters) {
                const std::string utf8 = std::string(before, 'a') + other.utf8 + std::string(after, 'b');
                const std::u16string utf16 = std::u16string(before, u'a') + other.utf16 + std::u16string(after, u'b');
                EXPECT_EQ(utf8ToUtf16(utf8), utf16) << before << " " << after;
                std::u16string appended = u"xyz";
                appendUtf8AsUtf16(appended, utf8 + utf8);
                EXPECT_EQ(appended, u"xyz" + utf16 + utf16) << before << " " << after;
            }
        }
    }
    EXPECT_EQ(utf8ToUtf16(std::string(64, 'q')), std::u16string(64, u'q'));
    EXPECT_EQ(utf8ToUtf16(""), u"");
}

// The conversions into a buffer of the caller's give what the others give,
// and refuse a buffer too small for the most a text can give.
TEST(Text, ConversionsIntoABufferMatchTheOthers) {
    const std::u16string pairAtBlockEnd = std::u16string(4095, u'a') + u"😀b";
    const std::u16string loneAtBlockEnd = std::u16string(4095, u'a') + char16_t(0xD83D) + u"b";
    for (const std::u16string& text : {std::u16string(u""), std::u16string(u"Grüße, 😀 € x"),
                                       std::u16string(40, u'q') + u"é" + std::u16string(17, u'r'), pairAtBlockEnd,
                                       loneAtBlockEnd, std::u16string(9000, u'€')}) {
        SCOPED_TRACE(text.size());
        const std::string utf8 = utf16ToUtf8(text);
        std::string bytes(3 * text.size(), '\xFF');
        bytes.resize(utf16ToUtf8(text, std::span(bytes)));
        EXPECT_EQ(bytes, utf8);
        std::u16string units(utf8.size(), u'#');
        units.resize(utf8ToUtf16(utf8, std::span(units)));
        EXPECT_EQ(units, utf8ToUtf16(utf8));
    }
    EXPECT_EQ(utf16ToUtf8(pairAtBlockEnd), std::string(4095, 'a') + "\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(utf16ToUtf8(loneAtBlockEnd), std::string(4095, 'a') + "\xEF\xBF\xBD" "b");
    std::string small(5, ' ');
    EXPECT_THROW(utf16ToUtf8(u"ab", std::span(small)), std::length_error);
    std::u16string few(2, u' ');
    EXPECT_THROW(utf8ToUtf16("abc", std::span(few)), std::length_error);
}

TEST(Text, NumberedCodePagesReplaceWhatTheyCannotHold) {
    EXPECT_EQ(fromUtf16(u"Grüße €", 1252), "Gr\xFC\xDF" "e \x80");
    EXPECT_EQ(toUtf16("Gr\xFC\xDF" "e \x80", 1252), u"Grüße €");
    EXPECT_EQ(fromUtf16(u"Привет €", 28591), "?????? ?");
    EXPECT_EQ(fromUtf16(u"a😀b", 1252), "a?b");  // one mark for the whole pair

    BOOL usedDefault = FALSE;
    char out[8] = {};
    int n = WideCharToMultiByte(1252, 0, u"ж", 1, out, sizeof out, nullptr, &usedDefault);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(out[0], '?');
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(99999, 0, u"x", 1, out, sizeof out, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Windows-1252 as Windows converts it: the five bytes the code page leaves
// undefined are the control characters of their number, so that every byte
// of an 8-bit text reads and writes back unchanged.
TEST(Text, Windows1252KeepsEveryByte) {
    struct Case {
        unsigned char byte;
        char16_t character;
    };
    const Case cases[] = {
        {0x41, u'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F},
        {0x90, 0x0090},   {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFC, 0x00FC}, {0xFF, 0x00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << static_cast<int>(c.byte));
        const std::string bytes(1, static_cast<char>(c.byte));
        EXPECT_EQ(toUtf16(bytes, 1252), std::u16string(1, c.character));
        EXPECT_EQ(fromUtf16(std::u16string(1, c.character), 1252), bytes);
    }

    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    EXPECT_EQ(fromUtf16(toUtf16(every, 1252), 1252), every);

    const char undefined[] = "\x81\x8D\x8F\x90\x9D";
    WCHAR wide[8] = {};
    ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, undefined, 5, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide, 5), u"\u0081\u008D\u008F\u0090\u009D");
    BOOL usedDefault = TRUE;
    char narrow[8] = {};
    ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, 5, narrow, 8, nullptr, &usedDefault), 5);
    EXPECT_EQ(std::string(narrow, 5), undefined);
    EXPECT_FALSE(usedDefault);
}

}  // namespace
