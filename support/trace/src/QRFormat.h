// Building trace texts and lines within their length limits.
#pragma once

#include <cstdarg>
#include <string>

namespace quorrel {

inline constexpr std::size_t kMaxLine = 9999;
inline constexpr std::size_t kMaxMessage = 9996;

// A caller's format and arguments; longer texts end in "...". Throws
// std::runtime_error when the format cannot be used.
std::string formatMessage(const char* format, va_list args);

// printf-style text for our own lines; every caller text is an argument.
std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Cuts a line to kMaxLine characters, marking the cut and keeping the line end.
void cutLine(std::string& line);

}  // namespace quorrel
