#include "temporary_storage/TemporaryStoreWriter.h"

#include <cstring>

#include "platform/replacement_file.h"

namespace temporary_storage {

TemporaryStoreWriter::TemporaryStoreWriter(const std::filesystem::path& path)
    : file_(std::make_unique<platform::ReplacementFile>(path)) {}

TemporaryStoreWriter::~TemporaryStoreWriter() = default;

// A piece goes to the buffer whole: when it does not fit in the room left,
// the buffer is written out first.
void TemporaryStoreWriter::writeRaw(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    if (kBufferSize - used_ < length) flush();
    // A piece larger than the whole buffer goes to the file by itself.
    if (length > kBufferSize) {
        file_->write(text);
        return;
    }
    std::memcpy(free(), text.data(), text.size());
    used_ += length;
}

void TemporaryStoreWriter::flush() {
    if (used_ == 0) return;
    file_->write(std::string_view(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(used_)));
    used_ = 0;
}

void TemporaryStoreWriter::seal() {
    flush();
    file_->seal();
}

void TemporaryStoreWriter::close() {
    flush();
    file_->commit();
}

}  // namespace temporary_storage
