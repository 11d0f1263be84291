/*
 * Keeps one process-wide set of serial timings under a mutex: readers get a copy, and a
 * ScopedSerialTimings replaces the set while it lives and then restores the previous one, so
 * nested scopes must end in reverse order.
 */
#include "comm/SerialTimings.h"

#include <mutex>

namespace comm {

namespace {

std::mutex& timingsLock() {
    static std::mutex lock;
    return lock;
}

SerialTimings& current() {
    static SerialTimings timings;
    return timings;
}

}  // namespace

SerialTimings serialTimings() {
    std::lock_guard lock(timingsLock());
    return current();
}

ScopedSerialTimings::ScopedSerialTimings(const SerialTimings& timings) {
    std::lock_guard lock(timingsLock());
    previous_ = current();
    current() = timings;
}

ScopedSerialTimings::~ScopedSerialTimings() {
    std::lock_guard lock(timingsLock());
    current() = previous_;
}

}  // namespace comm
