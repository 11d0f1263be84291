#include "temporary_storage/TemporaryStoreWriter.h"

#include <cstring>

#include "ReplacementFile.h"
#include "temporary_storage/StoreXml.h"

namespace temporary_storage {

TemporaryStoreWriter::TemporaryStoreWriter(const std::filesystem::path& path)
    : file_(std::make_unique<ReplacementFile>(path)) {}

TemporaryStoreWriter::~TemporaryStoreWriter() = default;

void TemporaryStoreWriter::writeRaw(std::string_view text) { append(text); }

void TemporaryStoreWriter::writeName(const std::string& name) { append(escapeXml(name)); }

void TemporaryStoreWriter::writeValue(const std::u16string& value) { append(escapeXml(toStoreUtf8(value))); }

void TemporaryStoreWriter::flush() {
    if (used_ == 0) return;
    file_->write(std::string_view(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(used_)));
    used_ = 0;
}

void TemporaryStoreWriter::close() {
    flush();
    file_->commit();
}

void TemporaryStoreWriter::append(std::string_view piece) {
    const auto length = static_cast<std::int32_t>(piece.size());
    if (kBufferSize - used_ < length) flush();
    // A piece larger than the whole buffer goes to the file by itself.
    if (length > kBufferSize) {
        file_->write(piece);
        return;
    }
    std::memcpy(buffer_.data() + used_, piece.data(), piece.size());
    used_ += length;
}

}  // namespace temporary_storage
