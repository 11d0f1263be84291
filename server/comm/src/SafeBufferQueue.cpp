/*
 * A blocking queue of byte buffers with a linear read buffer behind it, for callers that need an
 * exact count. read() pops chunks into readBuffer_ until enough bytes lie between offset_ and
 * fill_; readAvailable() hands out such leftovers before it pops, so bytes keep their order. These
 * reading calls use both positions without queueLock_, so they need one reader at a time.
 */
#include "comm/SafeBufferQueue.h"

namespace comm {

SafeBufferQueueImpl::SafeBufferQueueImpl(std::int32_t capacity) : readBuffer_(capacity) {}

void SafeBufferQueueImpl::push(const ByteBuffer& buffer) {
    TimedMutex::scoped_lock lock(queueLock_);
    queue_.push_back(buffer);
    dataArrived_.notifyOne();
}

void SafeBufferQueueImpl::pop(ByteBuffer& out, int seconds) {
    TimedMutex::scoped_lock lock(queueLock_);
    const Deadline deadline = deadlineAfterSeconds(seconds);
    // Abort is checked only while the queue is empty, so chunks already queued are still handed
    // out after it.
    while (queue_.empty()) {
        checkAborted("SafeBufferQueueImpl aborted");
        // Zero means no time limit, not an immediate return.
        if (seconds == 0) {
            dataArrived_.wait(lock);
        } else if (!dataArrived_.timedWait(lock, deadline) && queue_.empty()) {
            throw TimeOutException();
        }
    }
    out = std::move(queue_.front());
    queue_.pop_front();
}

void SafeBufferQueueImpl::append(const ByteBuffer& chunk) {
    const std::int32_t capacity = readBuffer_.size();
    // With capacity 1024, offset_ 900 and fill_ 1000, a chunk of 100 does not fit in the last 24
    // bytes; the 100 unread bytes move to the front, and the chunk then ends at 200.
    if (capacity - fill_ < chunk.size()) {
        const std::int32_t unread = fill_ - offset_;
        readBuffer_.copyFrom(readBuffer_, unread, offset_, 0);
        offset_ = 0;
        fill_ = static_cast<std::uint16_t>(unread);
    }
    if (capacity - fill_ < chunk.size()) throw std::runtime_error("Protocol error - copy buffer too small");
    readBuffer_.copyFrom(chunk, chunk.size(), 0, fill_);
    fill_ = static_cast<std::uint16_t>(fill_ + chunk.size());
}

void SafeBufferQueueImpl::read(ByteBuffer& out, std::int32_t count, int seconds) {
    while (fill_ - offset_ < count) {
        ByteBuffer chunk;
        // The limit applies to each chunk awaited, not to the whole read.
        pop(chunk, seconds);
        append(chunk);
    }
    out.copyFrom(readBuffer_, count, offset_, 0);
    offset_ = static_cast<std::uint16_t>(offset_ + count);
}

void SafeBufferQueueImpl::readAvailable(ByteBuffer& out, int seconds) {
    if (fill_ > offset_) {
        out.resize(fill_ - offset_);
        out.copyFrom(readBuffer_, fill_ - offset_, offset_, 0);
        offset_ = fill_;
        return;
    }
    pop(out, seconds);
}

void SafeBufferQueueImpl::clear() {
    TimedMutex::scoped_lock lock(queueLock_);
    queue_.clear();
    offset_ = 0;
    fill_ = 0;
}

// The flag is set and the waiters woken under the queue lock: a reader
// between its abort check and its wait holds that lock, so it cannot miss
// the wake-up.
void SafeBufferQueueImpl::abort() {
    TimedMutex::scoped_lock lock(queueLock_);
    Abortable::abort();
    dataArrived_.notifyAll();
}

SafeBufferQueue::SafeBufferQueue(std::int32_t capacity) : impl_(std::make_unique<SafeBufferQueueImpl>(capacity)) {}

}  // namespace comm
