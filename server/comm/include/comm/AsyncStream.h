// Turns the polling reads of a byte stream into events: a reader thread of
// its own hands every received chunk, and every disconnection, to the
// registered listeners.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "comm/Abortable.h"
#include "comm/ByteBuffer.h"
#include "comm/SerialPort.h"
#include "comm/SerialTimings.h"
#include "comm/ThreadPrimitives.h"

namespace comm {

class AsyncStreamListener {
public:
    virtual void onData(const ByteBuffer& chunk) = 0;
    virtual void onDisconnected() = 0;
    virtual ~AsyncStreamListener() = default;
};

class AsyncStreamImpl : public Abortable {
public:
    // The stream must outlive the reader.
    AsyncStreamImpl(ByteStream& stream, std::uint16_t bufferSize);
    ~AsyncStreamImpl() override;

    void addListener(AsyncStreamListener* listener);
    void removeListener(AsyncStreamListener* listener);

private:
    enum class ReadOutcome { Data, Disconnected, Failed };

    void run();
    bool isRunning() const;
    void step();
    void reportReadFailure(const std::string& text);
    template <class Call>
    void deliver(Call call);

    ByteStream& stream_;
    ByteBuffer readBuffer_;
    SerialTimings timings_;
    Mutex listenerLock_;
    std::set<AsyncStreamListener*> listeners_;
    bool stopped_ = false;
    bool running_ = true;
    mutable Mutex stateLock_;
    Condition stateCondition_;
    AbortableGroup streamGroup_;
    // A failure that repeats (an adapter pulled out) is reported once.
    bool readFailing_ = false;
    std::unique_ptr<Thread> thread_;  // last: it starts when all else stands
};

class AsyncStream : public Abortable {
public:
    AsyncStream(ByteStream& stream, std::uint16_t bufferSize);
    ~AsyncStream() override;

    // Aborting the reader sets a flag that no read looks at: only its
    // destruction stops it.
    void abort() override;
    void addListener(AsyncStreamListener* listener) { impl_->addListener(listener); }
    void removeListener(AsyncStreamListener* listener) { impl_->removeListener(listener); }

private:
    std::unique_ptr<AsyncStreamImpl> impl_;
};

}  // namespace comm
