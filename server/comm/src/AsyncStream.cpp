/*
 * Reads a byte stream on a thread of its own and hands each chunk, or a disconnection, to the
 * registered listeners. step does one read and one delivery; run repeats it until the destructor
 * clears running_ and aborts the stream. Listeners are called on the reader thread with
 * listenerLock_ held, so a slow one delays both the reading and any other thread that adds or
 * removes a listener. AsyncStream is a shell around the implementation that owns the thread.
 */
#include "comm/AsyncStream.h"

#include <thread>

#include "comm/Logger.h"
#include "platform/msgbox.h"

namespace comm {

AsyncStreamImpl::AsyncStreamImpl(ByteStream& stream, std::uint16_t bufferSize)
    : stream_(stream), readBuffer_(bufferSize), timings_(serialTimings()) {
    thread_ = std::make_unique<Thread>([this] { run(); });
}

AsyncStreamImpl::~AsyncStreamImpl() {
    {
        Mutex::scoped_lock lock(stateLock_);
        // Cleared before the abort, so that a reader woken by it sees the end in its loop, and one
        // that has not yet added the stream to the group never starts a read.
        running_ = false;
    }
    streamGroup_.abort();
    {
        Mutex::scoped_lock lock(stateLock_);
        while (!stopped_) stateCondition_.wait(lock);
    }
    thread_->join();
    std::this_thread::sleep_for(timings_.readerStopPause);
    thread_.reset();
}

void AsyncStreamImpl::addListener(AsyncStreamListener* listener) {
    Mutex::scoped_lock lock(listenerLock_);
    listeners_.insert(listener);
}

void AsyncStreamImpl::removeListener(AsyncStreamListener* listener) {
    // Waits for a delivery under way on the reader thread, so once this returns to another thread
    // the listener is not called again unless it is added anew.
    Mutex::scoped_lock lock(listenerLock_);
    listeners_.erase(listener);
}

bool AsyncStreamImpl::isRunning() const {
    Mutex::scoped_lock lock(stateLock_);
    return running_;
}

void AsyncStreamImpl::run() {
    streamGroup_.add(&stream_);
    while (isRunning()) {
        try {
            step();
        } catch (const AbortedException&) {
        } catch (const std::exception& e) {
            MessageBoxA(nullptr, e.what(), "AsyncStream Thread Exception", MB_OK);
        } catch (...) {
            MessageBoxA(nullptr, "AsyncStream Unknown error", "AsyncStream Thread Exception", MB_OK);
        }
    }
    streamGroup_.remove(&stream_);
    Mutex::scoped_lock lock(stateLock_);
    stopped_ = true;
    stateCondition_.notifyAll();
}

// A read that fails is the line gone (an adapter unplugged fails every
// read): the listeners hear of a disconnection, and the reader rests as it
// does while CTS is low instead of spinning on the failure.
void AsyncStreamImpl::step() {
    std::uint32_t count = 0;
    StreamResult result;
    try {
        result = stream_.readData(readBuffer_.data(), static_cast<std::uint32_t>(readBuffer_.size()), count);
    } catch (const SerialPortException& e) {
        reportReadFailure(e.what());
        result = StreamResult::Disconnected;
    }
    if (result == StreamResult::Done) {
        readFailing_ = false;
        ByteBuffer chunk(static_cast<std::int32_t>(count));
        chunk.copyFrom(readBuffer_, static_cast<std::int32_t>(count), 0, 0);
        deliver([&chunk](AsyncStreamListener* listener) { listener->onData(chunk); });
        return;
    }
    deliver([](AsyncStreamListener* listener) { listener->onDisconnected(); });
    std::this_thread::sleep_for(timings_.disconnectPause);
}

void AsyncStreamImpl::reportReadFailure(const std::string& text) {
    // Only the first failure of a row is reported; the next successful read clears the flag in
    // step.
    if (readFailing_) return;
    readFailing_ = true;
    NV_ERROR_LINE("[ERROR]") << "[AsyncStream Thread]" << text << std::endl;
    MessageBoxA(nullptr, text.c_str(), "AsyncStream Thread Exception", MB_OK);
}

template <class Call>
void AsyncStreamImpl::deliver(Call call) {
    try {
        Mutex::scoped_lock lock(listenerLock_);
        for (auto* listener : listeners_) call(listener);
    } catch (const std::exception& e) {
        // The lock was released as the exception left the try block, so listeners can be added and
        // removed while the box is open.
        MessageBoxA(nullptr, e.what(), "AsyncStream Thread run() Exception", MB_OK);
    } catch (...) {
        MessageBoxA(nullptr, "AsyncStream Unknown error", "AsyncStream Thread run() Exception", MB_OK);
    }
}

AsyncStream::AsyncStream(ByteStream& stream, std::uint16_t bufferSize)
    : impl_(std::make_unique<AsyncStreamImpl>(stream, bufferSize)) {}

AsyncStream::~AsyncStream() = default;

void AsyncStream::abort() {
    Abortable::abort();
    impl_->Abortable::abort();
}

}  // namespace comm
