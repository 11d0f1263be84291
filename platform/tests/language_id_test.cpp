// The system language identifier taken from the locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/language.h"

// Covers the fallbacks too: de_AT has its own identifier, the unknown region in fr_XX falls back
// to plain French 1036, and the unknown language xx_YY to 1033.
TEST(SystemLanguage, LocaleNamesMapToLanguageIdentifiers) {
    const struct {
        const char* locale;
        LANGID id;
    } table[] = {
        {"en_US.UTF-8", 1033}, {"de_DE.UTF-8", 1031}, {"de_DE@euro", 1031}, {"fr_FR", 1036},
        {"de_AT.UTF-8", 3079}, {"en_GB", 2057},       {"de", 1031},         {"fr_XX.UTF-8", 1036},
        {"C", 1033},           {"POSIX", 1033},       {"C.UTF-8", 1033},    {"xx_YY", 1033},
        {"", 1033},
    };
    for (const auto& row : table) EXPECT_EQ(platform::languageIdOfLocale(row.locale), row.id) << row.locale;
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG. Each step changes the variables and asks
// again, so the answer must follow the environment and not an earlier result.
TEST(SystemLanguage, EnvironmentIsReadInTheOrderOfTheCLibrary) {
    ::unsetenv("LC_ALL");
    ::setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 1036);
    ::unsetenv("LC_MESSAGES");
    EXPECT_EQ(GetSystemDefaultLangID(), 1031);
    ::setenv("LC_ALL", "it_IT.UTF-8", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 1040);
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
    EXPECT_EQ(GetSystemDefaultLangID(), 1033);
}
