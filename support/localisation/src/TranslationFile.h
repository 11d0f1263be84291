// Opens the translation file inside the translation directory, without
// touching the process's current directory.
#pragma once

#include <string>

#include "LineReader.h"

namespace glossor {

// The longest directory (in bytes of its ANSI text) that can be used.
inline constexpr std::size_t kMaxDirectory = 259;

// Throws GlossorFailure: ERROR_PATH_NOT_FOUND when the directory cannot be
// entered (or is too long), ERROR_INIT_FILE_NOT_FOUND when the file cannot be
// opened. A file name may hold further folders or be absolute.
std::FILE* openTranslationFile(const std::string& directory, const std::string& fileName);

// An open translation file; its closing is traced.
class TranslationFile {
public:
    TranslationFile(std::FILE* file, int traceComponent) : traceComponent_(traceComponent), lines_(file) {}
    ~TranslationFile();
    TranslationFile(const TranslationFile&) = delete;
    TranslationFile& operator=(const TranslationFile&) = delete;

    LineReader& lines() { return lines_; }

private:
    int traceComponent_;
    LineReader lines_;
};

}  // namespace glossor
