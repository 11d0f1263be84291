/*
 * Builds and parses handset messages, each a header of six 16-bit words followed by a payload.
 * Received messages go from the sink through the parser to an event object, and exceptions on that
 * path end in the sink's log.
 */
#include "comm/HandsetMessage.h"

#include "comm/Logger.h"

namespace comm {

void MessageHeader::write(ByteBufferWriter& writer) const {
    // Length is word 3 and type word 4, counted from 0; the others go out as zero and are ignored
    // by read. Both functions must keep this order.
    for (std::uint16_t word : {std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}, length, type, std::uint16_t{0}})
        writer.putShort(word);
}

MessageHeader MessageHeader::read(ByteBufferReader& reader) {
    std::uint16_t words[6];
    for (auto& word : words) word = reader.getShort();
    MessageHeader header;
    header.length = words[3];
    header.type = words[4];
    return header;
}

ByteBuffer BuildBinaryMessage(std::uint16_t type, const ByteBuffer& payload) {
    ByteBuffer message(kMessageHeaderSize + payload.size());
    ByteBufferWriter writer(message);
    // The length counts the payload alone, without the header.
    MessageHeader{static_cast<std::uint16_t>(payload.size()), type}.write(writer);
    writer.putBuffer(payload);
    return message;
}

ByteBuffer BuildXmlMessage(std::uint16_t type, const std::string& text) {
    const auto length = static_cast<std::int32_t>(text.size());
    // The terminating zero counts towards the 16-bit length, so the longest text has 65534
    // characters; "abc" is sent with length 4.
    if (length + 1 > 0xFFFF) throw std::length_error("XML message too long");
    ByteBuffer message(kMessageHeaderSize + length + 1);
    ByteBufferWriter writer(message);
    MessageHeader{static_cast<std::uint16_t>(length + 1), type}.write(writer);
    writer.putString(text);
    writer.putByte(0);
    return message;
}

void ParseReceivedMessage(const SockMessage& received, CWUNTMessageParserEvent& event) {
    ByteBufferReader reader(received.bytes);
    const MessageHeader header = MessageHeader::read(reader);
    // The declared length is checked before the payload is allocated and copied. Bytes beyond it
    // are ignored.
    if (received.bytes.size() < kMessageHeaderSize + header.length) throw std::runtime_error("Dest buffer to small");
    HandsetMessage message;
    message.address = received.address;
    message.port = received.port;
    message.type = header.type;
    message.payload = ByteBuffer(header.length);
    message.payload.copyFrom(received.bytes, header.length, kMessageHeaderSize, 0);
    event.onMessage(message);
}

void HandsetReaderSink::onData(const SockMessage& message) {
    // This also catches what onMessage throws, so one bad message is logged with its sender and
    // does not disturb the caller.
    try {
        ParseReceivedMessage(message, *event_);
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[SOCKET][ERROR]") << "[HANDSET MESSAGE]" << e.what() << " from " << message.address << ":"
                                         << message.port << std::endl;
    }
}

}  // namespace comm
