// Writes a store file through a 2048-byte buffer into a new file beside the
// old one, which replaces the old file only when everything is on disk.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "comm/ByteBuffer.h"

namespace platform {
class ReplacementFile;
}

namespace temporary_storage {

class TemporaryStoreWriter {
public:
    // Throws std::system_error when the new file cannot be made.
    explicit TemporaryStoreWriter(const std::filesystem::path& path);
    // Without close the old file stays as it was.
    ~TemporaryStoreWriter();
    TemporaryStoreWriter(const TemporaryStoreWriter&) = delete;
    TemporaryStoreWriter& operator=(const TemporaryStoreWriter&) = delete;

    // Bytes as they stand in the file (tags, escaped names and values).
    void writeRaw(std::string_view text);
    void flush();
    // Flushes and puts the whole new file on disk, still beside the old
    // one; throws std::system_error when that fails.
    void seal();
    // Seals if not yet done and puts the new file in place of the old one;
    // throws std::system_error when that fails.
    void close();

private:
    static constexpr std::int32_t kBufferSize = 2048;
    char* free() { return reinterpret_cast<char*>(buffer_.data()) + used_; }

    comm::ByteBuffer buffer_{kBufferSize};
    std::int32_t used_ = 0;
    std::unique_ptr<platform::ReplacementFile> file_;
};

}  // namespace temporary_storage
