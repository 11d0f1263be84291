// The system's default language, as a Windows language identifier, taken
// from the locale of the environment.
#pragma once

#include <string>

#include "platform/types.h"

using LANGID = WORD;

// LC_ALL, then LC_MESSAGES, then LANG; "C", "POSIX" and unknown locales give
// 1033 (English, United States).
LANGID GetSystemDefaultLangID();

namespace platform {

// "de_DE.UTF-8@euro" gives 1031; a language without a known territory gives
// that language's main identifier.
LANGID languageIdOfLocale(const std::string& locale);

}  // namespace platform
