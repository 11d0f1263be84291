// A file written beside the one it replaces and renamed over it once it is
// complete and on disk, so that the old file or the new one is there,
// whenever the writing stops.
#pragma once

#include <filesystem>
#include <string_view>

namespace temporary_storage {

class ReplacementFile {
public:
    // Throws std::system_error when the new file cannot be made.
    explicit ReplacementFile(std::filesystem::path target);
    // Without commit the new file is removed and the old one stays.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

}  // namespace temporary_storage
