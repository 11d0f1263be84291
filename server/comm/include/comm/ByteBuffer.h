// A counted block of bytes, and the writer and reader that put the fields of
// wire formats into it and get them out, in network byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace comm {

class ByteBuffer {
public:
    explicit ByteBuffer(std::int32_t size = 0);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer() = default;

    std::int32_t size() const { return size_; }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }

    // Throws std::out_of_range "Index out of bound" outside [0, size).
    std::uint8_t& at(std::int32_t index);
    const std::uint8_t& at(std::int32_t index) const;

    // Drops the content; the new block is uninitialised.
    void resize(std::int32_t size);

    void copyFrom(const ByteBuffer& source, std::int32_t count, std::int32_t sourceOffset, std::int32_t targetOffset);

private:
    std::int32_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

class ByteBufferWriter {
public:
    explicit ByteBufferWriter(ByteBuffer& buffer, bool littleEndian = false) : buffer_(buffer), little_(littleEndian) {}

    void putByte(std::uint8_t value);
    void putShort(std::uint16_t value);
    void putLong(std::uint32_t value);
    void putBytes(const void* bytes, std::int32_t count);
    void putString(const std::string& text);
    void putWString(const std::u16string& text);
    void putBuffer(const ByteBuffer& buffer);
    void putBuffer(const ByteBuffer& buffer, std::int32_t count);

    std::int32_t position() const { return position_; }

private:
    void requireRoom(std::int32_t count) const;

    ByteBuffer& buffer_;
    std::int32_t position_ = 0;
    bool little_;
};

class ByteBufferReader {
public:
    explicit ByteBufferReader(const ByteBuffer& buffer, bool littleEndian = false)
        : buffer_(buffer), little_(littleEndian) {}

    std::uint8_t getByte();
    std::uint16_t getShort();
    void getString(std::string& text, std::int32_t count);
    void getWString(std::u16string& text, std::int32_t count);

    std::int32_t position() const { return position_; }
    std::int32_t remaining() const { return buffer_.size() - position_; }

private:
    const ByteBuffer& buffer_;
    std::int32_t position_ = 0;
    bool little_;
};

}  // namespace comm
