// A message of the phone's local command mode, carried as the data of one
// API2 frame: an optional prefix ('P' or 'L'), the id 0xBD, a header (bit 7
// the address flag, bit 6 the short form, bits 0-5 the code of the short
// form or the sub-address of the long form), the code byte of the long
// form, and the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "comm/ByteBuffer.h"

namespace comm {

struct ApplicationMessage {
    enum class Prefix : std::uint8_t { None = 0, P = 0x50, L = 0x4C };

    static constexpr std::uint8_t LocalModeId = 0xBD;
    static constexpr std::uint8_t AddressBit = 0x80;
    static constexpr std::uint8_t ShortFormBit = 0x40;

    Prefix prefix = Prefix::None;
    std::uint8_t id = LocalModeId;
    std::uint8_t header = 0;
    std::uint8_t codeByte = 0;  // the long form's
    std::vector<std::uint8_t> payload;

    bool shortForm() const { return (header & ShortFormBit) != 0; }
    std::uint8_t code() const { return shortForm() ? static_cast<std::uint8_t>(header & 0x3F) : codeByte; }
    std::uint8_t subAddress() const { return header & 0x3F; }

    // Nothing when the data is too short to hold an id, a header and, in
    // the long form, the code.
    static std::optional<ApplicationMessage> parse(const ByteBuffer& data);
    ByteBuffer encode() const;
};

}  // namespace comm
