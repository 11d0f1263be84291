// Thread primitives whose waits keep dispatching the waiting thread's
// window messages, so that a thread of the apartment stays responsive while
// it waits for a worker. Only Mutex waits without dispatching: it guards
// short critical sections.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "platform/messages.h"

namespace comm {

class ThreadResourceError : public std::runtime_error {
public:
    ThreadResourceError() : std::runtime_error("boost::thread_resource_error") {}
};

class LockError : public std::runtime_error {
public:
    LockError() : std::runtime_error("boost::lock_error") {}
};

// Deadlines are points of the steady clock, so that a change of the wall
// clock neither shortens nor stretches a wait.
using Deadline = std::chrono::steady_clock::time_point;
Deadline deadlineAfterSeconds(int seconds);

// Waits for one kernel object, dispatching every message that arrives for
// the calling thread. Answers WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_ABANDONED
// (or WAIT_FAILED for a handle that is not valid). The time-out applies to
// each wait between two batches of messages.
DWORD PumpingWait(HANDLE handle, DWORD milliseconds);

template <class M>
class ScopedLock {
public:
    explicit ScopedLock(M& mutex, bool initiallyLocked = true) : mutex_(mutex) {
        if (initiallyLocked) lock();
    }
    ~ScopedLock() {
        if (locked_) mutex_.unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void lock() {
        if (locked_) throw LockError();
        mutex_.lock();
        locked_ = true;
    }
    void unlock() {
        if (!locked_) throw LockError();
        mutex_.unlock();
        locked_ = false;
    }
    bool locked() const { return locked_; }

private:
    M& mutex_;
    bool locked_ = false;
};

// A critical section: the owning thread may enter it again.
class Mutex {
public:
    using scoped_lock = ScopedLock<Mutex>;
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() { section_.lock(); }
    void unlock() { section_.unlock(); }

private:
    std::recursive_mutex section_;
};

// A kernel mutex taken through PumpingWait.
class TimedMutex {
public:
    using scoped_lock = ScopedLock<TimedMutex>;
    TimedMutex();
    ~TimedMutex();
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;
    void lock();
    void unlock();

private:
    HANDLE handle_;
};

// A condition variable on kernel semaphores. A wait returns only after a
// notification (or, for timedWait, when the deadline passed): there are no
// spurious wake-ups.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void notifyOne();
    void notifyAll();

    template <class Lock>
    void wait(Lock& lock) {
        if (!lock.locked()) throw LockError();
        enterWait();
        lock.unlock();
        doWait();
        lock.lock();
    }

    template <class Lock>
    bool timedWait(Lock& lock, Deadline deadline) {
        if (!lock.locked()) throw LockError();
        enterWait();
        lock.unlock();
        bool signalled = doTimedWait(deadline);
        lock.lock();
        return signalled;
    }

private:
    void enterWait();
    void doWait();
    bool doTimedWait(Deadline deadline);
    enum class WaitEnd { Signalled, TimedOut };
    void leaveWait(WaitEnd end);
    enum class Wake { One, All };
    void notify(Wake whom);
    void takeGuard();
    void releaseGuard();
    void take(HANDLE h);

    HANDLE gate_ = nullptr;
    HANDLE queue_ = nullptr;
    HANDLE guard_ = nullptr;
    std::uint32_t gone_ = 0;
    std::uint32_t blocked_ = 0;
    std::uint32_t waiting_ = 0;
};

// A thread whose start and join keep dispatching the caller's messages.
class Thread {
public:
    explicit Thread(std::function<void()> callable);
    // Closes the handle without waiting: a thread not joined runs on.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void join();
    bool joinable() const { return joinable_; }
    DWORD id() const { return id_; }

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
    bool joinable_ = false;
};

}  // namespace comm
