// Reads a translation file line by line, as a text-mode stream does: a CR LF
// pair ends a line like a lone LF.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace glossor {

class LineReader {
public:
    // Longer lines are cut here; the rest of such a line is dropped.
    static constexpr std::size_t kMaxLine = 7999;

    explicit LineReader(std::FILE* file) : file_(file) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line end; false at the end of the file.
    // Throws std::runtime_error when the file cannot be read.
    bool next(std::string& line);

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace glossor
