// The 12-byte header that begins every handset message, the two ways of
// framing a payload, and the reader sinks that turn a received datagram
// into a typed message for a protocol handler.
#pragma once

#include <cstdint>
#include <string>

#include "comm/ByteBuffer.h"
#include "comm/Sock.h"

namespace comm {

inline constexpr std::int32_t kMessageHeaderSize = 12;

// Types on the discovery port.
enum MessageType : std::uint16_t {
    MessageTaskReply = 1,
    MessageTaskRefusal = 2,
    MessageTaskRequest = 3,
    MessageQuery = 6,
    MessageDeviceDescription = 7,
};

// Six big-endian 16-bit words: 0, 0, 0, payload length, type, 0.
struct MessageHeader {
    std::uint16_t length = 0;
    std::uint16_t type = 0;

    void write(ByteBufferWriter& writer) const;
    // Throws std::out_of_range "Index out of bound" for fewer than 12 bytes.
    static MessageHeader read(ByteBufferReader& reader);
};

struct HandsetMessage {
    std::string address;
    std::uint16_t port = 0;
    std::uint16_t type = 0;
    ByteBuffer payload;
};

class CWUNTMessageParserEvent {
public:
    virtual void onMessage(const HandsetMessage& message) = 0;
    virtual ~CWUNTMessageParserEvent() = default;
};

ByteBuffer BuildBinaryMessage(std::uint16_t type, const ByteBuffer& payload);
// The text's bytes and one zero byte, which the length counts.
ByteBuffer BuildXmlMessage(std::uint16_t type, const std::string& text);

// Splits a received datagram into header and payload and hands it to the
// event. Throws std::out_of_range "Index out of bound" when it is shorter
// than the header and std::runtime_error "Dest buffer to small" when it is
// shorter than the header's length says; bytes after the payload are ignored.
void ParseReceivedMessage(const SockMessage& received, CWUNTMessageParserEvent& event);

// A datagram that cannot be parsed is logged and dropped; it never ends the
// socket's receive thread.
class HandsetReaderSink : public DataReaderSink {
public:
    explicit HandsetReaderSink(CWUNTMessageParserEvent* event) : event_(event) {}
    void onData(const SockMessage& message) override;
    void onDisconnected() override {}

private:
    CWUNTMessageParserEvent* event_;
};

class TaskRequestReaderSink : public HandsetReaderSink {
public:
    using HandsetReaderSink::HandsetReaderSink;
};

class FindDeviceReaderSink : public HandsetReaderSink {
public:
    using HandsetReaderSink::HandsetReaderSink;
};

}  // namespace comm
