/*
 * Checks how received bytes become frames, how frame data becomes application messages, and how a
 * lock with shared and exclusive holders blocks. Byte vectors are turned into a ByteBuffer and
 * back, so that the expected values can stand in the tables as plain hex. A Line plays the
 * receiving end: decodeOne runs one decode against it, and what is still pending afterwards shows
 * how far that decode read. A second decodeOne on the same Line shows whether reception recovers
 * after an error. The lock test uses real threads and has to release its own hold before it joins
 * a thread that waits for it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/Api2Frame.h"
#include "comm/ApplicationMessage.h"
#include "comm/ComApi.h"
#include "comm/SafeBufferQueue.h"

namespace Api2Frame = comm::Api2Frame;
using comm::ApplicationMessage;
using comm::ByteBuffer;
using comm::ExclusiveHold;
using comm::ReadWriteLock;
using comm::SharedHold;
using comm::TimeOutException;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The braces hold two pointers, so the vector is built from the range between them and not from
// two byte values; an empty buffer gives an empty vector.
Bytes contents(const ByteBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.size()}; }

ByteBuffer fromBytes(const Bytes& bytes) {
    ByteBuffer buffer(static_cast<std::int32_t>(bytes.size()));
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// Feeds a receive byte by byte, as the pipe does; running dry is the time-out.
struct Line {
    explicit Line(const Bytes& bytes) : pending(bytes.begin(), bytes.end()) {}
    std::uint8_t next() {
        // Throws before touching the deque, because front() on an empty one is undefined. A decode
        // that asks for more bytes than a case supplies ends with this exception instead of
        // hanging.
        if (pending.empty()) throw TimeOutException();
        const std::uint8_t b = pending.front();
        pending.pop_front();
        return b;
    }
    // Bytes not yet read; the size after a decode tells how many it left. The field below lives as
    // long as the Line and is handed to decode again, so a second decode starts with what the
    // first left there.
    std::deque<std::uint8_t> pending;
    std::optional<std::uint8_t> resume;
};

struct Decoded {
    std::string error;  // empty when a frame came
    Api2Frame::Kind kind = Api2Frame::Kind::Data;
    Bytes data;
};

// Turns an exception into its text, so that one table can list good and bad input alike. After a
// failure data stays empty and kind keeps its initial Data, so those two mean something only when
// error is empty.
Decoded decodeOne(Line& line) {
    Decoded result;
    ByteBuffer data;
    try {
        result.kind = Api2Frame::decode([&] { return line.next(); }, data, line.resume);
        result.data = contents(data);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

Bytes frameOf(const Bytes& data) { return contents(Api2Frame::encode(fromBytes(data))); }

TEST(Api2Frame, EncodesDataWithStuffingAndChecksum) {
    // Traced for the first row: 0x10 + 0x02 + 0x46 + 0x01 + 0x01 + 0x40 + 0x10 + 0x03 is 0xAD, and
    // 0x100 - 0xAD gives the last byte, 0x53. A 0x10 in the data is sent twice and both copies
    // count in the sum, while a 0x03 is not doubled.
    const struct {
        Bytes data;
        Bytes frame;
    } cases[] = {
        {{0x46, 0x01, 0x01, 0x40}, {0x10, 0x02, 0x46, 0x01, 0x01, 0x40, 0x10, 0x03, 0x53}},
        {{0x10}, {0x10, 0x02, 0x10, 0x10, 0x10, 0x03, 0xBB}},
        {{}, {0x10, 0x02, 0x10, 0x03, 0xDB}},
        {{0x03}, {0x10, 0x02, 0x03, 0x10, 0x03, 0xD8}},
        {{0x10, 0x10, 0x03}, {0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x03, 0x10, 0x03, 0x98}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameOf(c.data), c.frame);
        // The byte sum over the complete frame, start and end marks included, wraps to zero modulo
        // 256. This checks the table itself as well as the encoder.
        std::uint8_t sum = 0;
        for (auto b : c.frame) sum = static_cast<std::uint8_t>(sum + b);
        EXPECT_EQ(sum, 0);
    }
    // The acknowledgement is two bare bytes, without end mark or checksum.
    EXPECT_EQ(contents(Api2Frame::acknowledgement()), (Bytes{0x10, 0x05}));
}

TEST(Api2Frame, DecodesWhatItEncodes) {
    // Data of 0x10 0x03 looks like the end of a frame, so it comes back whole only if the doubled
    // 0x10 is recognised as data.
    const Bytes samples[] = {{}, {0x10}, {0x03}, {0x10, 0x03}, {0x4C, 0xBD, 0x07, 0x83, 0x00, 0x05, 0x00}};
    for (const auto& data : samples) {
        Line line(frameOf(data));
        const Decoded got = decodeOne(line);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.kind, Api2Frame::Kind::Data);
        EXPECT_EQ(got.data, data);
        EXPECT_TRUE(line.pending.empty());
    }
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    Line line(frameOf(all));
    EXPECT_EQ(decodeOne(line).data, all);
}

TEST(Api2Frame, ReceivesTheTableOfFramesAndFaults) {
    // In rows with an error, kind and data are fillers that are not compared; left is compared
    // either way. The last row fails at its second byte, 0x07, yet one more byte is consumed, so
    // of 0x01 0x02 one remains.
    const struct {
        Bytes line;
        std::string error;
        Api2Frame::Kind kind;
        Bytes data;
        std::size_t left;  // bytes the receive leaves unread
    } cases[] = {
        {{0x10, 0x05, 0x99}, "", Api2Frame::Kind::Acknowledgement, {0x05}, 1},
        {{0x10, 0x02, 0x03, 0x10, 0x03, 0xD8}, "", Api2Frame::Kind::Data, {0x03}, 0},
        {{0x10, 0x02, 0x10, 0x10, 0x10, 0x03, 0xBB}, "", Api2Frame::Kind::Data, {0x10}, 0},
        {{0x10, 0x02, 0x10, 0x03, 0xDB}, "", Api2Frame::Kind::Data, {}, 0},
        // checksum off by one, either way: the whole frame is consumed
        {{0x10, 0x02, 0x46, 0x01, 0x01, 0x40, 0x10, 0x03, 0x54, 0x10}, "Protocol error - Bad CRC", {}, {}, 1},
        {{0x10, 0x02, 0x46, 0x01, 0x01, 0x40, 0x10, 0x03, 0x52}, "Protocol error - Bad CRC", {}, {}, 0},
        // an escape followed by neither DLE nor ETX costs four more bytes
        {{0x10, 0x02, 0x10, 0x41, 1, 2, 3, 4, 5},
         "Protocol error - Escape character not followed by PostfixETX or EscapeDLE", {}, {}, 1},
        {{0x10, 0x07, 0x01, 0x02}, "Protocol error - should be: PrefixSTX or AcknowledgementENQ value", {}, {}, 1},
    };
    for (const auto& c : cases) {
        Line line(c.line);
        const Decoded got = decodeOne(line);
        EXPECT_EQ(got.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(got.kind, c.kind);
            EXPECT_EQ(got.data, c.data);
        }
        EXPECT_EQ(line.pending.size(), c.left);
    }
}

TEST(Api2Frame, GarbageBeforeAFrameCostsOneErrorAndTheFrameStillArrives) {
    Bytes input{0x41, 0x54, 0x0D, 0x0A, 0x4F, 0x4B};
    const Bytes good = frameOf({0x4C, 0xBD, 0x45});
    input.insert(input.end(), good.begin(), good.end());
    Line line(input);
    // One decode swallows the six stray bytes and reports them once; had it stopped at 0x41, the
    // next would meet 0x54 and fail again. Line has no way to put a byte back, so a frame start
    // read by the first call has to be remembered for the second.
    EXPECT_EQ(decodeOne(line).error, "Protocol error - should be: PrefixDLE value");
    const Decoded next = decodeOne(line);
    EXPECT_EQ(next.error, "");
    EXPECT_EQ(next.data, (Bytes{0x4C, 0xBD, 0x45}));
    EXPECT_TRUE(line.pending.empty());
}

TEST(Api2Frame, AnOverlongDataPartIsOneProtocolErrorAndTheNextFrameArrives) {
    for (std::size_t size : {std::size_t{1024}, std::size_t{1025}, std::size_t{3000}}) {
        Bytes input = frameOf(Bytes(size, 0x10));  // stuffed: twice as long on the line
        const Bytes next = frameOf({0x01});
        input.insert(input.end(), next.begin(), next.end());
        Line line(input);
        const Decoded got = decodeOne(line);
        // The limit counts data bytes after unstuffing: 1024 times 0x10 takes 2048 bytes on the
        // line and still passes, while 1025 fails.
        if (size <= 1024) {
            EXPECT_EQ(got.error, "");
            EXPECT_EQ(got.data.size(), size);
        } else {
            EXPECT_EQ(got.error, "Protocol error - Frame data longer than 1024 bytes");
        }
        // The rest of an overlong frame has to be consumed along with the error; otherwise this
        // decode would start amid stuffed bytes and not return the 0x01.
        EXPECT_EQ(decodeOne(line).data, (Bytes{0x01})) << size;
    }
}

TEST(ApplicationMessage, ReadsPrefixIdHeaderCodeAndPayload) {
    // 0x50 or 0x4C ahead of 0xBD is the prefix, and a message may also start at 0xBD. In the short
    // form the byte after 0xBD carries the code itself, so 0x45 gives 5 and 0xCD gives 13. A 0x07
    // there puts the code in the next byte, here 0x83, so a message that ends at 0x07 lacks its
    // code and is refused.
    const struct {
        Bytes data;
        bool valid;
        ApplicationMessage::Prefix prefix;
        bool shortForm;
        std::uint8_t code;
        Bytes payload;
    } cases[] = {
        {{0x50, 0xBD, 0x45}, true, ApplicationMessage::Prefix::P, true, 5, {}},
        {{0xBD, 0x45}, true, ApplicationMessage::Prefix::None, true, 5, {}},
        {{0x4C, 0xBD, 0x07, 0x83, 0x00, 0x05, 0x00}, true, ApplicationMessage::Prefix::L, false, 0x83, {0, 5, 0}},
        {{0x4C, 0xBD, 0xCD, 0x01}, true, ApplicationMessage::Prefix::L, true, 13, {0x01}},
        // too short to be a message
        {{}, false, {}, {}, {}, {}},
        {{0x4C}, false, {}, {}, {}, {}},
        {{0x50, 0xBD}, false, {}, {}, {}, {}},
        {{0xBD}, false, {}, {}, {}, {}},
        {{0x4C, 0xBD, 0x07}, false, {}, {}, {}, {}},
        {{0xBD, 0x07}, false, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto message = ApplicationMessage::parse(fromBytes(c.data));
        ASSERT_EQ(message.has_value(), c.valid) << ::testing::PrintToString(c.data);
        if (!c.valid) continue;
        EXPECT_EQ(message->prefix, c.prefix);
        EXPECT_EQ(message->shortForm(), c.shortForm);
        EXPECT_EQ(message->code(), c.code);
        EXPECT_EQ(message->payload, c.payload);
        // Encoding has to reproduce the input, so the short form and a missing prefix must survive
        // parsing.
        EXPECT_EQ(contents(message->encode()), c.data);
    }
}

}  // namespace

namespace {

TEST(ReadWriteLock, SharedHoldersRunTogetherAndAnExclusiveOneWaitsForAllOfThem) {
    ReadWriteLock lock;
    lock.lockShared();
    lock.lockShared();  // a shared holder may take it once more
    std::atomic<bool> otherShared{false};
    std::thread reader([&] {
        SharedHold hold(lock);
        otherShared = true;
    });
    // Joined while two shared holds are still in place: if shared holders excluded one another,
    // this would not return.
    reader.join();
    EXPECT_TRUE(otherShared);

    std::atomic<bool> exclusive{false};
    std::thread writer([&] {
        ExclusiveHold hold(lock);
        exclusive = true;
    });
    // Gives the writer time to reach the lock. A slow start cannot fail the test, since exclusive
    // is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Two holds were taken, so one remains after this release and the writer must go on waiting;
    // the second release lets it in.
    lock.unlockShared();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(exclusive);
    lock.unlockShared();
    writer.join();
    EXPECT_TRUE(exclusive);

    // While one holds it exclusively, a shared holder waits.
    lock.lockExclusive();
    std::atomic<bool> shared{false};
    std::thread late([&] {
        SharedHold hold(lock);
        shared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(shared);
    // Must come before the join, or this thread and late would wait for each other.
    lock.unlockExclusive();
    late.join();
    EXPECT_TRUE(shared);
}

}  // namespace
