// Whole-text conversions between UTF-8 and UTF-16, over the platform's
// conversions. The system's narrow ("ANSI") code page is UTF-8 here, so
// toAnsiString is WideToUtf8.
#pragma once

#include <string>

namespace comm {

// Both end the result at the first zero; malformed input becomes U+FFFD.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
std::string toAnsiString(const std::u16string& text);

// A printf-style trace line of at most 1022 characters to the debug output.
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace comm
