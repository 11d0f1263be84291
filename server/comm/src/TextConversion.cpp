/*
 * Converts between UTF-8 and UTF-16 and formats debug output.
 */
#include "comm/TextConversion.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug.h"
#include "platform/text.h"

namespace comm {

std::u16string Utf8ToWide(const std::string& text) {
    // The text ends at its first NUL, as a C string does; without one, find() gives npos and
    // substr() keeps everything.
    return platform::utf8ToUtf16(std::string_view(text).substr(0, text.find('\0')));
}

std::string WideToUtf8(const std::u16string& text) {
    return platform::utf16ToUtf8(std::u16string_view(text).substr(0, text.find(u'\0')));
}

std::string toAnsiString(const std::u16string& text) { return WideToUtf8(text); }

void debugPrint(const char* format, ...) {
    char line[1023];
    va_list arguments;
    va_start(arguments, format);
    // Longer output is cut to 1022 characters and the terminator.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    OutputDebugStringA(line);
}

}  // namespace comm
