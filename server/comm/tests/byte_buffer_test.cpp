/*
 * Checks the byte buffer, the writer and reader that move through it, and the queue that passes
 * chunks between threads. The helpers build a buffer from listed values, copy it back into a
 * vector and turn an exception into its text, so the exact error texts are part of what is tested.
 * Writer and reader keep their own position over a buffer that belongs to the test. In the queue
 * tests order matters: bytes come out as they were pushed, and an abort lasts until reset.
 */
#include <gtest/gtest.h>

#include <thread>

#include "comm/ByteBuffer.h"
#include "comm/SafeBufferQueue.h"

using comm::AbortedException;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::ByteBufferWriter;
using comm::SafeBufferQueue;
using comm::TimeOutException;

namespace {

ByteBuffer bytes(std::initializer_list<std::uint8_t> values) {
    ByteBuffer buffer(static_cast<std::int32_t>(values.size()));
    std::int32_t i = 0;
    for (auto v : values) buffer.at(i++) = v;
    return buffer;
}

std::vector<std::uint8_t> contents(const ByteBuffer& buffer) {
    return {buffer.data(), buffer.data() + buffer.size()};
}

// Returns a text that differs from the expected messages when the action does not throw, so a
// missing exception shows up as a failed comparison.
template <class F>
std::string errorOf(F action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(ByteBuffer, AtChecksBothEnds) {
    ByteBuffer buffer(2);
    EXPECT_EQ(errorOf([&] { buffer.at(-1); }), "Index out of bound");
    EXPECT_EQ(errorOf([&] { buffer.at(2); }), "Index out of bound");
    EXPECT_THROW(buffer.at(2), std::out_of_range);
}

TEST(ByteBuffer, CopiesAreDeepAndCopyFromChecksBothSides) {
    ByteBuffer a = bytes({1, 2, 3, 4});
    ByteBuffer b = a;
    b.at(0) = 9;
    EXPECT_EQ(a.at(0), 1);
    ByteBuffer target(3);
    // The arguments are source, length, source offset and target offset: two bytes from offset 2
    // of a, 3 and 4, land at offsets 1 and 2.
    target.copyFrom(a, 2, 2, 1);
    EXPECT_EQ(target.at(1), 3);
    EXPECT_EQ(target.at(2), 4);
    // A source with too few bytes, or a negative length, gives the Dest text; a target without
    // room gives the Source text. Here a has two bytes from offset 2 on and three are asked for;
    // in the next line target has room for two from offset 1 on.
    EXPECT_EQ(errorOf([&] { target.copyFrom(a, 3, 2, 0); }), "Dest buffer to small");
    EXPECT_EQ(errorOf([&] { target.copyFrom(a, 3, 0, 1); }), "Source buffer to small");
    EXPECT_EQ(errorOf([&] { target.copyFrom(a, -1, 0, 0); }), "Dest buffer to small");
}

TEST(ByteBufferWriter, BigEndianFieldsAndFailedPutsWriteNothing) {
    ByteBuffer buffer(6);
    ByteBufferWriter writer(buffer);
    writer.putShort(0x1234);
    writer.putByte(0xAB);
    // Three bytes are used and three remain, too few for the four of a long. The position stays at
    // 3, so the text that follows fills bytes 3 to 5, with no terminator added.
    EXPECT_EQ(errorOf([&] { writer.putLong(0x01020304); }), "Source buffer to small");
    EXPECT_EQ(writer.position(), 3);
    writer.putString("");
    writer.putString("xyz");
    EXPECT_EQ(errorOf([&] { writer.putByte(1); }), "Index out of bound");
    EXPECT_EQ(contents(buffer), (std::vector<std::uint8_t>{0x12, 0x34, 0xAB, 'x', 'y', 'z'}));

    ByteBuffer longBuffer(4);
    ByteBufferWriter(longBuffer).putLong(0x01020304);
    EXPECT_EQ(contents(longBuffer), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(ByteBufferWriter, WideTextKeepsUnitsWrittenBeforeFailure) {
    ByteBuffer buffer(3);
    ByteBufferWriter writer(buffer);
    // Two units need four bytes and the buffer has three. Unlike putLong, wide text advances unit
    // by unit: 0x00E4 is stored and counted before the second unit fails.
    EXPECT_EQ(errorOf([&] { writer.putWString(u"\u00e4b"); }), "Source buffer to small");
    EXPECT_EQ(writer.position(), 2);
    EXPECT_EQ(buffer.at(0), 0x00);
    EXPECT_EQ(buffer.at(1), 0xE4);
    ByteBuffer little(2);
    ByteBufferWriter(little, true).putWString(u"\u1234");
    EXPECT_EQ(contents(little), (std::vector<std::uint8_t>{0x34, 0x12}));
    // The writer is new and the buffer has room for a short, so the refusal comes from the
    // little-endian setting.
    EXPECT_EQ(errorOf([&] { ByteBufferWriter(little, true).putShort(1); }),
              "Converting to little endian is not suported for Short");
}

TEST(ByteBufferWriter, PutBufferChecksSourceAndRoom) {
    ByteBuffer target(3);
    ByteBufferWriter writer(target);
    EXPECT_EQ(errorOf([&] { writer.putBuffer(bytes({1, 2}), 3); }), "Dest buffer to small");
    EXPECT_EQ(errorOf([&] { writer.putBuffer(bytes({1, 2, 3, 4})); }), "Source buffer to small");
    // Both failed puts left the position at 0. With an explicit length of 2 the 9 is not copied.
    writer.putBuffer(bytes({7, 8, 9}), 2);
    EXPECT_EQ(writer.position(), 2);
}

TEST(ByteBufferReader, ReadsWhatWasWrittenAndStopsAtZero) {
    ByteBuffer buffer = bytes({0x12, 0x34, 'a', 'b', 0, 'c', 0x00, 0x41, 0x00, 0x00, 0x00, 0x42});
    ByteBufferReader reader(buffer);
    EXPECT_EQ(reader.getShort(), 0x1234);
    std::string text;
    // Moves on by four bytes even though the text stops at the zero, so the c is skipped and the
    // wide text starts at offset 6. Its three units take the last six bytes.
    reader.getString(text, 4);
    EXPECT_EQ(text, "ab");
    std::u16string wide;
    reader.getWString(wide, 3);
    EXPECT_EQ(wide, u"A");
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_EQ(errorOf([&] { reader.getShort(); }), "Index out of bound");
    ByteBufferReader again(buffer);
    EXPECT_EQ(errorOf([&] { again.getString(text, 13); }), "Dest buffer to small");
    const ByteBuffer single = bytes({1});
    ByteBufferReader oneLeft(single);
    EXPECT_THROW(oneLeft.getShort(), std::out_of_range);
}

// --- SafeBufferQueue ------------------------------------------------------------

TEST(SafeBufferQueue, ReadJoinsChunksAndReadAvailableReturnsTheRest) {
    SafeBufferQueue queue(1024);
    queue.push(bytes({1}));
    queue.push(bytes({2, 3}));
    queue.push(bytes({4, 5, 6}));
    ByteBuffer out(3);
    // Takes 1 from the first chunk and 2, 3 from the second. The next read takes 4 out of the
    // third chunk, so the queue must keep 5 and 6 for readAvailable.
    queue.read(out, 3, 1);
    EXPECT_EQ(contents(out), (std::vector<std::uint8_t>{1, 2, 3}));
    queue.read(out, 1, 1);
    ByteBuffer rest;
    queue.readAvailable(rest, 1);
    EXPECT_EQ(contents(rest), (std::vector<std::uint8_t>{5, 6}));
    queue.push(bytes({7, 8}));
    queue.readAvailable(rest, 1);
    EXPECT_EQ(contents(rest), (std::vector<std::uint8_t>{7, 8}));
}

TEST(SafeBufferQueue, TimesOutAndLeavesTheQueueAsItWas) {
    SafeBufferQueue queue(1024);
    ByteBuffer out;
    EXPECT_EQ(errorOf([&] { queue.readAvailable(out, 1); }), "Time out");
    EXPECT_THROW(queue.readAvailable(out, 1), TimeOutException);
}

TEST(SafeBufferQueue, ChunkTooBigForTheReadBufferIsAProtocolError) {
    SafeBufferQueue queue(4);
    // The push is accepted and the read reports the error: five bytes exceed the 4 given to the
    // constructor, although just two are wanted.
    queue.push(bytes({1, 2, 3, 4, 5}));
    ByteBuffer out(2);
    EXPECT_EQ(errorOf([&] { queue.read(out, 2, 1); }), "Protocol error - copy buffer too small");
}

TEST(SafeBufferQueue, AbortFromAnotherThreadEndsAnUnlimitedWait) {
    // Repeated so that the abort also lands between a reader's check and its
    // wait; a lost wake-up would hang the test (CTest time limit).
    for (int round = 0; round < 200; ++round) {
        // Each round needs a new queue: an abort stays in force until reset, so a reused one would
        // end the wait at once without a race.
        SafeBufferQueue queue(1024);
        std::thread aborter([&] { queue.abort(); });
        ByteBuffer out;
        // A limit of 0 means waiting without end, so the abort is what ends this call.
        EXPECT_EQ(errorOf([&] { queue.readAvailable(out, 0); }), "SafeBufferQueueImpl aborted");
        aborter.join();
    }
}

TEST(SafeBufferQueue, DataStillArrivesWhileAbortedAndResetWaitsAgain) {
    SafeBufferQueue queue(1024);
    queue.abort();
    queue.push(bytes({1}));
    ByteBuffer out;
    // Queued data is handed out in spite of the abort; the AbortedException comes once the queue
    // is empty.
    queue.readAvailable(out, 1);
    EXPECT_EQ(out.size(), 1);
    EXPECT_THROW(queue.readAvailable(out, 1), AbortedException);
    queue.reset();
    EXPECT_THROW(queue.readAvailable(out, 1), TimeOutException);
}

}  // namespace
