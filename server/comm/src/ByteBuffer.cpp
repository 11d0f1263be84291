/*
 * Holds a block of bytes with checked access, and fills or reads it in sequence through a writer
 * and a reader that each keep a position. The writer cannot make the buffer grow: a value that
 * does not fit throws. Numbers and wide characters go high byte first unless little_ is set, which
 * the wide strings support and the numbers refuse with an exception. A failed call leaves the
 * position where it was, except for the wide strings, which first move past the units that fit.
 */
#include "comm/ByteBuffer.h"

#include <algorithm>
#include <cstring>

namespace comm {

namespace {

std::unique_ptr<std::uint8_t[]> allocate(std::int32_t size) {
    if (size < 0) throw std::length_error("ByteBuffer size below 0");
    // The bytes start with no defined value; whoever creates or resizes a buffer has to fill it
    // before reading.
    return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
}

// True when [offset, offset + count) lies inside a block of the size.
bool spans(std::int32_t size, std::int32_t offset, std::int32_t count) {
    // Added in 64 bits because the sum can pass the 32-bit range: offset 2147483647 with count 1
    // gives 2147483648, not a negative number that would pass the test.
    return offset >= 0 && count >= 0 && static_cast<std::int64_t>(offset) + count <= size;
}

}  // namespace

ByteBuffer::ByteBuffer(std::int32_t size) : size_(size), bytes_(allocate(size)) {}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : size_(other.size_), bytes_(allocate(other.size_)) {
    if (size_ > 0) std::memcpy(bytes_.get(), other.bytes_.get(), static_cast<std::size_t>(size_));
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        // Copying first means that a failed allocation leaves this buffer as it was.
        ByteBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : size_(other.size_), bytes_(std::move(other.bytes_)) {
    // The moved-from buffer has lost its block, so its size must drop to 0 for the range checks to
    // hold.
    other.size_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    size_ = other.size_;
    bytes_ = std::move(other.bytes_);
    other.size_ = 0;
    return *this;
}

std::uint8_t& ByteBuffer::at(std::int32_t index) {
    if (index < 0 || index >= size_) throw std::out_of_range("Index out of bound");
    return bytes_[static_cast<std::size_t>(index)];
}

const std::uint8_t& ByteBuffer::at(std::int32_t index) const {
    if (index < 0 || index >= size_) throw std::out_of_range("Index out of bound");
    return bytes_[static_cast<std::size_t>(index)];
}

void ByteBuffer::resize(std::int32_t size) {
    // Drops the old contents even when the size stays the same; a negative size throws before
    // anything changes.
    bytes_ = allocate(size);
    size_ = size;
}

void ByteBuffer::copyFrom(const ByteBuffer& source, std::int32_t count, std::int32_t sourceOffset,
                          std::int32_t targetOffset) {
    if (!spans(source.size_, sourceOffset, count)) throw std::runtime_error("Dest buffer to small");
    if (!spans(size_, targetOffset, count)) throw std::runtime_error("Source buffer to small");
    // memmove, since source and target may be overlapping parts of the same buffer.
    if (count > 0) std::memmove(bytes_.get() + targetOffset, source.bytes_.get() + sourceOffset, count);
}

// --- writer ------------------------------------------------------------------

void ByteBufferWriter::requireRoom(std::int32_t count) const {
    if (!spans(buffer_.size(), position_, count)) throw std::runtime_error("Source buffer to small");
}

void ByteBufferWriter::putByte(std::uint8_t value) {
    buffer_.at(position_) = value;
    ++position_;
}

void ByteBufferWriter::putShort(std::uint16_t value) {
    if (little_) throw std::runtime_error("Converting to little endian is not suported for Short");
    requireRoom(2);
    buffer_.at(position_) = static_cast<std::uint8_t>(value >> 8);
    buffer_.at(position_ + 1) = static_cast<std::uint8_t>(value);
    position_ += 2;
}

void ByteBufferWriter::putLong(std::uint32_t value) {
    if (little_) throw std::runtime_error("Converting to little endian is not suported for Long");
    requireRoom(4);
    // Shifts of 24, 16, 8 and 0 put the high byte first: 0x01020304 becomes 01 02 03 04.
    for (int i = 0; i < 4; ++i) buffer_.at(position_ + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    position_ += 4;
}

void ByteBufferWriter::putBytes(const void* bytes, std::int32_t count) {
    requireRoom(count);
    if (count > 0) std::memcpy(buffer_.data() + position_, bytes, static_cast<std::size_t>(count));
    position_ += count;
}

void ByteBufferWriter::putString(const std::string& text) {
    putBytes(text.data(), static_cast<std::int32_t>(text.size()));
}

// The units that fit are written in one pass; one that does not fit fails
// as a unit written on its own would, after those before it.
void ByteBufferWriter::putWString(const std::u16string& text) {
    // Counts whole units only: with 5 bytes left and 3 units to write, room is 2, four bytes are
    // written, and the closing requireRoom(2) throws over the single byte left.
    const std::int32_t room = (buffer_.size() - position_) / 2;
    const std::size_t fitting = room <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(room));
    // Locals, so that the byte stores cannot be taken to change them.
    const char16_t* in = text.data();
    std::uint8_t* out = buffer_.data() + position_;
    if (little_) {
        for (std::size_t i = 0; i < fitting; ++i) {
            out[2 * i] = static_cast<std::uint8_t>(in[i]);
            out[2 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
        }
    } else {
        for (std::size_t i = 0; i < fitting; ++i) {
            out[2 * i] = static_cast<std::uint8_t>(in[i] >> 8);
            out[2 * i + 1] = static_cast<std::uint8_t>(in[i]);
        }
    }
    position_ += static_cast<std::int32_t>(2 * fitting);
    if (fitting < text.size()) requireRoom(2);
}

void ByteBufferWriter::putBuffer(const ByteBuffer& buffer) { putBuffer(buffer, buffer.size()); }

void ByteBufferWriter::putBuffer(const ByteBuffer& buffer, std::int32_t count) {
    if (count < 0 || buffer.size() < count) throw std::runtime_error("Dest buffer to small");
    putBytes(buffer.data(), count);
}

// --- reader ------------------------------------------------------------------

std::uint8_t ByteBufferReader::getByte() {
    std::uint8_t value = buffer_.at(position_);
    ++position_;
    return value;
}

std::uint16_t ByteBufferReader::getShort() {
    if (!spans(buffer_.size(), position_, 2)) throw std::out_of_range("Index out of bound");
    if (little_) throw std::runtime_error("Converting to Little Endian endian is not suported for Shrot");
    const std::uint8_t* in = buffer_.data() + position_;
    position_ += 2;
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

void ByteBufferReader::getString(std::string& text, std::int32_t count) {
    if (!spans(buffer_.size(), position_, count)) throw std::runtime_error("Dest buffer to small");
    const char* start = reinterpret_cast<const char*>(buffer_.data()) + position_;
    // The text ends at the first zero but the whole field is consumed: "COM1" in a zero-filled
    // field of 8 gives 4 characters and moves the position by 8.
    text.assign(start, strnlen(start, static_cast<std::size_t>(count)));
    position_ += count;
}

// The units inside the buffer are read in one pass; one that reaches past
// its end fails as a unit read on its own would, after those before it.
void ByteBufferReader::getWString(std::u16string& text, std::int32_t count) {
    text.clear();
    const std::int32_t inside = std::max(0, std::min(count, (buffer_.size() - position_) / 2));
    const std::uint8_t* in = buffer_.data() + position_;
    // Index of the high byte in a pair; the low byte is at 1 - highAt. Little-endian 41 00
    // therefore gives 0x0041.
    const int highAt = little_ ? 1 : 0;
    text.reserve(static_cast<std::size_t>(inside));
    for (std::int32_t i = 0; i < inside; ++i) {
        const auto unit = static_cast<char16_t>(in[2 * i + highAt] << 8 | in[2 * i + 1 - highAt]);
        if (unit == 0) break;
        text.push_back(unit);
    }
    // Moves past all the units inside the buffer even when a zero ended the text early.
    position_ += 2 * inside;
    if (inside < count) {
        // Fewer than two bytes are left here, so one of the two calls throws; the values
        // themselves are not wanted.
        buffer_.at(position_);
        buffer_.at(position_ + 1);
    }
}

}  // namespace comm
