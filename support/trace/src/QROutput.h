// A component's output: the console, a file, or nothing beyond the debug
// output.
#pragma once

#include <string>

#include "QRFileLock.h"

namespace quorrel {

inline constexpr const char* kConsoleOutput = "stdout";

// 0 when written, -1 when the file could not be opened, -2 for the empty
// output. A file line is appended whole, under the file's lock, so that lines
// of several writers never tear.
int writeToOutput(const std::string& output, const std::string& line, Deadline deadline);

// Clears the console, or empties an existing file.
void clearOutput(const std::string& output, Deadline deadline);

}  // namespace quorrel
