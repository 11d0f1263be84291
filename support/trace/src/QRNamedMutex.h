// The mutex "Quorrel": one per user, shared by all of that user's processes.
//
// Inside the process a bounded lock guards the trace state; lines that leave
// the process (console, file) are written while the named mutex is held as
// well, so that the processes of one user keep their lines whole and in
// order. The name has no "Global\" prefix: another user's processes cannot
// take it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "QRFileLock.h"
#include "platform/types.h"

namespace quorrel {

// A lock whose wait has an end. (Built on a condition variable: waits with a
// deadline on a plain mutex are invisible to the thread sanitizer here.)
class BoundedLock {
public:
    bool tryLock();
    bool lockUntil(Deadline deadline);
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

class NamedMutex {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    explicit NamedMutex(const char* name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the named mutex could not be made; the lock then serves
    // this process only.
    bool shared() const { return handle_ != nullptr; }

    // Held while a line leaves the process; the local lock must be held.
    // A previous owner that ended without releasing it does not block.
    class OutputGuard {
    public:
        OutputGuard(NamedMutex& mutex, Deadline deadline);
        ~OutputGuard();
        OutputGuard(const OutputGuard&) = delete;
        OutputGuard& operator=(const OutputGuard&) = delete;
        explicit operator bool() const { return held_; }

    private:
        HANDLE handle_;
        bool held_;
    };

private:
    friend class StateGuard;
    BoundedLock local_;
    HANDLE handle_;
};

// Holds the local side of the mutex for one operation, waiting at most
// NamedMutex::kWait; an operation that cannot have it does nothing.
class StateGuard {
public:
    explicit StateGuard(NamedMutex& mutex);
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
    explicit operator bool() const { return held_; }
    // Until when a line may wait for the shared side; read only by the
    // operations that write, so that the others need no clock.
    Deadline deadline();

private:
    BoundedLock& lock_;
    std::optional<Deadline> deadline_;
    bool held_;
};

}  // namespace quorrel
