// UTF8toANSI and ANSItoUTF8.
#include <gtest/gtest.h>

#include <string>

#include "glossor/Glossor.h"

using namespace glossor;

// Both calls ask for one byte beyond the text and its NUL. The text has 7 bytes, so 8 would hold
// it, yet 9 is answered (7 + 2) and a buffer of exactly 8 is refused.
TEST(GlossorConversion, SizeAskedForIsOneByteMoreThanTheResultNeeds) {
    // The literal is split before "e" because a hex escape takes in every hex digit after it, so
    // "\x9Fe" would be read as a single escape.
    const char* text = "Gr\xC3\xBC\xC3\x9F" "e";  // 7 bytes in UTF-8
    std::int32_t size = 0;
    EXPECT_EQ(UTF8toANSI(text, nullptr, &size, CP_UTF8), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 9);
    char exact[8];
    size = 8;  // the result and its NUL
    EXPECT_EQ(UTF8toANSI(text, exact, &size, CP_ACP), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 9);
    char buffer[9];
    EXPECT_EQ(UTF8toANSI(text, buffer, &size, CP_ACP), 0);
    // The bytes come out unchanged, so CP_ACP stands for UTF-8 here.
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(size, 9) << "the size stays as given";
}

TEST(GlossorConversion, NamedCodePagesConvertBothWays) {
    char buffer[16];
    std::int32_t size = sizeof buffer;
    ASSERT_EQ(UTF8toANSI("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", buffer, &size, 1252), 0);
    EXPECT_STREQ(buffer, "Gr\xFC\xDF" "e \x80");
    char back[16];
    size = sizeof back;
    ASSERT_EQ(ANSItoUTF8("Gr\xFC\xDF" "e \x80", back, &size, 1252), 0);
    EXPECT_STREQ(back, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    size = 0;
    EXPECT_EQ(ANSItoUTF8("\xFC", nullptr, &size, 1252), ERROR_INSUFFICIENT_BUFFER);
    // The size follows the converted text: "\xFC" becomes the two bytes C3 BC, and 2 + 2 gives 4.
    EXPECT_EQ(size, 4);
}

TEST(GlossorConversion, CharactersACodePageLacksBecomeQuestionMarks) {
    char buffer[16];
    std::int32_t size = sizeof buffer;
    EXPECT_EQ(UTF8toANSI("5 \xE2\x82\xAC", buffer, &size, 28591), 0) << "no euro sign in Latin-1";
    EXPECT_STREQ(buffer, "5 ?");
}

TEST(GlossorConversion, FailedConversionsAndBadArguments) {
    char buffer[16];
    std::int32_t size = sizeof buffer;
    EXPECT_EQ(UTF8toANSI("abc", buffer, &size, 99999), ERROR_UNKNOWN) << "no such code page";
    // The low 16 bits are F030, which read as a signed 16-bit number give -4048.
    EXPECT_EQ(static_cast<std::int16_t>(UTF8toANSI("abc", buffer, &size, 99999)), -4048);
    EXPECT_EQ(UTF8toANSI(nullptr, buffer, &size, CP_UTF8), glossor::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(UTF8toANSI("abc", buffer, nullptr, CP_UTF8), glossor::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ANSItoUTF8("abc", nullptr, &size, CP_UTF8), glossor::ERROR_INVALID_PARAMETER);
}
