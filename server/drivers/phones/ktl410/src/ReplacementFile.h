// A file written beside the one it replaces and renamed over it once it is
// complete and on disk, so that the old file or the new one is there,
// whenever the writing stops.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ktl {

class ReplacementFile {
public:
    // Throws std::system_error when the new file cannot be made.
    explicit ReplacementFile(std::filesystem::path target);
    // Without commit the new file is removed and the old one stays.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Collected and written in large pieces: an upload hands over one row
    // at a time.
    void write(std::string_view bytes);
    // Room for up to kPieceBytes at the end of what is collected, for a
    // writer that writes there itself; add then takes the bytes written.
    char* room(std::size_t bytes);
    void add(std::size_t bytes) { used_ += bytes; }
    // Drops all that was written: the new file starts again empty.
    void restart();
    void commit();

    static constexpr std::size_t kPieceBytes = 64 * 1024;

private:
    void flush();
    void writeOut(std::string_view bytes);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::unique_ptr<char[]> pending_;
    std::size_t used_ = 0;  // of pending_
};

}  // namespace ktl
