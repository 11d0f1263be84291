/*
 * Formats text in two passes when it is long: the first pass measures, the second fills a buffer
 * of the right size. Messages and lines are then cut to their limits separately.
 */
#include "QRFormat.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace quorrel {
namespace {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    // The first pass uses up the copy, which leaves args intact for a second one.
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) throw std::runtime_error("format");
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}

}  // namespace

std::string formatMessage(const char* format, va_list args) {
    std::string text = vformat(format, args);
    if (text.size() > kMaxMessage) {
        text.resize(kMaxMessage);
        text += "...";
    }
    return text;
}

std::string formatLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void cutLine(std::string& line) {
    if (line.size() <= kMaxLine) return;
    // A cut line still shows that it was cut, and still ends its line.
    const bool ended = line.back() == '\n';
    // Room is left for the dots and the line end: 9995 + 3 + 1 gives 9999 characters, or 9996 + 3
    // without a line end.
    line.resize(kMaxLine - 3 - (ended ? 1 : 0));
    line += "...";
    if (ended) line += '\n';
}

}  // namespace quorrel
