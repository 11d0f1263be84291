// Hands byte buffers from a producer thread (a socket or serial reader) to
// a consumer that waits for them with a time-out, can be aborted, and can
// read them as one continuous byte stream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>

#include "comm/Abortable.h"
#include "comm/ByteBuffer.h"

namespace comm {

class TimeOutException : public std::runtime_error {
public:
    TimeOutException() : std::runtime_error("Time out") {}
};

class SafeBufferQueueImpl : public Abortable {
public:
    explicit SafeBufferQueueImpl(std::int32_t capacity);

    void push(const ByteBuffer& buffer);
    void read(ByteBuffer& out, std::int32_t count, int seconds);
    void readAvailable(ByteBuffer& out, int seconds);
    void clear();

    void abort() override;

private:
    void pop(ByteBuffer& out, int seconds);
    void append(const ByteBuffer& chunk);

    TimedMutex queueLock_;
    std::deque<ByteBuffer> queue_;
    ByteBuffer readBuffer_;
    std::uint16_t offset_ = 0;
    std::uint16_t fill_ = 0;
    Condition dataArrived_;
};

class SafeBufferQueue : public Abortable {
public:
    // The read buffer holds `capacity` bytes (1024 in every use).
    explicit SafeBufferQueue(std::int32_t capacity);

    void push(const ByteBuffer& buffer) { impl_->push(buffer); }
    // Exactly count bytes (at most 255) of the stream of queued buffers; each
    // take of a buffer waits at most the seconds (0: without limit).
    void read(ByteBuffer& out, std::int32_t count, int seconds) { impl_->read(out, count, seconds); }
    // The unread rest of a partly read buffer, or else the next buffer.
    void readAvailable(ByteBuffer& out, int seconds) { impl_->readAvailable(out, seconds); }
    void clear() { impl_->clear(); }

    void abort() override { impl_->abort(); }
    void reset() override { impl_->reset(); }

private:
    std::unique_ptr<SafeBufferQueueImpl> impl_;
};

}  // namespace comm
