#include "temporary_storage/TemporaryStoreWriter.h"

#include <cstring>

#include "ReplacementFile.h"
#include "temporary_storage/StoreXml.h"

namespace temporary_storage {

TemporaryStoreWriter::TemporaryStoreWriter(const std::filesystem::path& path)
    : file_(std::make_unique<ReplacementFile>(path)) {}

TemporaryStoreWriter::~TemporaryStoreWriter() = default;

void TemporaryStoreWriter::writeRaw(std::string_view text) { append(text); }

void TemporaryStoreWriter::writeValue(const std::u16string& value) {
    toStoreUtf8(value, utf8_);
    appendEscaped(utf8_);
}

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
    std::memcpy(free(), piece.data(), piece.size());
    used_ += length;
}

// Escaped straight into the buffer, without a copy of its own.
void TemporaryStoreWriter::appendEscaped(std::string_view utf8) {
    const std::size_t length = escapedLength(utf8);
    if (length > static_cast<std::size_t>(kBufferSize - used_)) flush();
    if (length > static_cast<std::size_t>(kBufferSize)) {
        file_->write(escapeXml(utf8));
        return;
    }
    escapeXmlInto(utf8, free());
    used_ += static_cast<std::int32_t>(length);
}

}  // namespace temporary_storage
