/*
 * Packs data into frames for a byte stream and reads them back. A frame is DLE STX, the data with
 * each DLE doubled, DLE ETX and a checksum byte; an acknowledgement is the short pair DLE ENQ. The
 * decoder pulls bytes one at a time through the caller's function and touches the caller's buffer
 * only once it has a whole frame or an acknowledgement. The caller keeps resume between calls,
 * since it carries a byte already read into the next one.
 */
#include "comm/Api2Frame.h"

#include <vector>

#include "comm/ComApi.h"

namespace comm {

namespace Api2Frame {

ByteBuffer encode(const ByteBuffer& data) {
    std::vector<std::uint8_t> frame{PrefixDLE, PrefixSTX};
    // Worst case: every data byte is a DLE and doubles, plus five bytes of framing.
    frame.reserve(static_cast<std::size_t>(data.size()) * 2 + 5);
    for (std::int32_t i = 0; i < data.size(); ++i) {
        frame.push_back(data.at(i));
        if (data.at(i) == PrefixDLE) frame.push_back(PrefixDLE);
    }
    frame.push_back(PrefixDLE);
    frame.push_back(PostfixETX);
    std::uint8_t sum = 0;
    for (auto b : frame) sum = static_cast<std::uint8_t>(sum + b);
    // Makes the whole frame add up to zero modulo 256: a sum of 0x34 gives 0xCC, and a sum of 0
    // gives 256, which the cast turns back into 0.
    frame.push_back(static_cast<std::uint8_t>(256 - sum));
    ByteBuffer result(static_cast<std::int32_t>(frame.size()));
    ByteBufferWriter(result).putBytes(frame.data(), static_cast<std::int32_t>(frame.size()));
    return result;
}

ByteBuffer acknowledgement() {
    ByteBuffer ack(2);
    ack.at(0) = PrefixDLE;
    ack.at(1) = AcknowledgementENQ;
    return ack;
}

Kind decode(const std::function<std::uint8_t()>& readByte, ByteBuffer& data, std::optional<std::uint8_t>& resume) {
    std::uint8_t first;
    if (resume) {
        first = *resume;
        resume.reset();
    } else {
        first = readByte();
    }
    if (first != PrefixDLE) {
        std::uint8_t b;
        do {
            b = readByte();
        } while (b != PrefixDLE);
        // This DLE may open the next frame, so it is handed to the next call instead of being
        // lost.
        resume = b;
        throw ComApiException("Protocol error - should be: PrefixDLE value");
    }
    const std::uint8_t second = readByte();
    if (second == AcknowledgementENQ) {
        data.resize(1);
        data.at(0) = AcknowledgementENQ;
        return Kind::Acknowledgement;
    }
    if (second != PrefixSTX) {
        readByte();
        throw ComApiException("Protocol error - should be: PrefixSTX or AcknowledgementENQ value");
    }
    std::uint8_t sum = PrefixDLE + PrefixSTX;
    bool escape = false;
    // An over-long data part is read to its end and dropped as one error,
    // so that the next frame starts in step.
    bool tooLong = false;
    std::vector<std::uint8_t> work;
    work.reserve(256);
    auto append = [&](std::uint8_t b) {
        if (work.size() == static_cast<std::size_t>(MaxData))
            tooLong = true;
        else
            work.push_back(b);
    };
    for (;;) {
        const std::uint8_t b = readByte();
        sum = static_cast<std::uint8_t>(sum + b);
        if (b == PrefixDLE) {
            // The second DLE of a pair is the data byte; the first only sets escape. DLE DLE ETX
            // therefore reads as the data DLE ETX and not as the end.
            if (escape) append(PrefixDLE);
            escape = !escape;
        } else if (b == PostfixETX) {
            if (escape) break;
            append(PostfixETX);
        } else {
            if (escape) {
                for (int i = 0; i < 4; ++i) readByte();
                throw ComApiException("Protocol error - Escape character not followed by PostfixETX or EscapeDLE");
            }
            append(b);
        }
    }
    const std::uint8_t checksum = readByte();
    if (tooLong) throw ComApiException("Protocol error - Frame data longer than 1024 bytes");
    if (static_cast<std::uint8_t>(sum + checksum) != 0) throw ComApiException("Protocol error - Bad CRC");
    data.resize(static_cast<std::int32_t>(work.size()));
    if (!work.empty()) ByteBufferWriter(data).putBytes(work.data(), static_cast<std::int32_t>(work.size()));
    return Kind::Data;
}

}  // namespace Api2Frame

}  // namespace comm
