// The API2 frame on the wire. A data frame: DLE STX, the data with every
// DLE doubled, DLE ETX, and the checksum that makes the sum of all frame
// bytes 0 modulo 256. An acknowledgement: DLE ENQ, nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "comm/ByteBuffer.h"

namespace comm {

namespace Api2Frame {

inline constexpr std::uint8_t PrefixDLE = 0x10;
inline constexpr std::uint8_t PrefixSTX = 0x02;
inline constexpr std::uint8_t PostfixETX = 0x03;
inline constexpr std::uint8_t AcknowledgementENQ = 0x05;
inline constexpr std::int32_t MaxData = 1024;

enum class Kind { Data, Acknowledgement };

ByteBuffer encode(const ByteBuffer& data);
ByteBuffer acknowledgement();

// Reads one frame through readByte, which waits for the next byte (or
// throws). Failures are ComApiException "Protocol error - ..." texts.
// A run of bytes before a frame start is skipped as one error: the DLE
// that ends it is handed back through resume, and the next call passes it
// in, so that the frame after the garbage is read whole.
Kind decode(const std::function<std::uint8_t()>& readByte, ByteBuffer& data, std::optional<std::uint8_t>& resume);

}  // namespace Api2Frame

}  // namespace comm
