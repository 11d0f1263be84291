/*
 * Turns the bytes of a frame into a message and back: an optional prefix, id, header, a code byte
 * unless the header marks the short form, then the payload. parse and encode must keep the same
 * order.
 */
#include "comm/ApplicationMessage.h"

namespace comm {

std::optional<ApplicationMessage> ApplicationMessage::parse(const ByteBuffer& data) {
    ApplicationMessage message;
    std::int32_t at = 0;
    const std::int32_t size = data.size();
    if (size > 0 && (data.at(0) == static_cast<std::uint8_t>(Prefix::P) ||
                     data.at(0) == static_cast<std::uint8_t>(Prefix::L))) {
        message.prefix = static_cast<Prefix>(data.at(0));
        ++at;
    }
    // Id and header are the least a message holds; the long form needs one byte more, and the
    // payload may be empty in both.
    if (size - at < 2) return std::nullopt;
    message.id = data.at(at++);
    message.header = data.at(at++);
    if (!message.shortForm()) {
        if (at >= size) return std::nullopt;
        message.codeByte = data.at(at++);
    }
    message.payload.assign(data.data() + at, data.data() + size);
    return message;
}

ByteBuffer ApplicationMessage::encode() const {
    std::vector<std::uint8_t> bytes;
    if (prefix != Prefix::None) bytes.push_back(static_cast<std::uint8_t>(prefix));
    bytes.push_back(id);
    bytes.push_back(header);
    if (!shortForm()) bytes.push_back(codeByte);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ByteBuffer result(static_cast<std::int32_t>(bytes.size()));
    ByteBufferWriter(result).putBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return result;
}

}  // namespace comm
