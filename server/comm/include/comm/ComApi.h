// What every layer of the serial stack above the port shares: its failure
// and its layer lock.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "comm/ThreadPrimitives.h"

namespace comm {

class ComApiException : public std::runtime_error {
public:
    explicit ComApiException(const std::string& what) : std::runtime_error(what) {}
};

// Shared holders run side by side; an exclusive holder gets the lock only
// at a moment when no one holds it (readers never wait for a waiting
// writer). Counter: 0 free, 1 exclusive, n >= 2 shared by n - 1 holders.
class ReadWriteLock {
public:
    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lockShared();
    void unlockShared();
    void lockExclusive();
    void unlockExclusive();

private:
    Mutex mutex_;
    Condition condition_;
    std::int32_t state_ = 0;
};

class SharedHold {
public:
    explicit SharedHold(ReadWriteLock& lock) : lock_(lock) { lock_.lockShared(); }
    ~SharedHold() { lock_.unlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    ReadWriteLock& lock_;
};

class ExclusiveHold {
public:
    explicit ExclusiveHold(ReadWriteLock& lock) : lock_(lock) { lock_.lockExclusive(); }
    ~ExclusiveHold() { lock_.unlockExclusive(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    ReadWriteLock& lock_;
};

}  // namespace comm
