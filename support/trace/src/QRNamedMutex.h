// The mutex "Quorrel": one per user, shared by all of that user's processes.
//
// Inside the process a timed mutex guards the trace state; lines that leave
// the process (console, file) are written while the user's lock file is held
// as well, so that the processes of one user keep their lines whole and in
// order. Another user's processes cannot take it.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "QRFileLock.h"
#include "QRUniqueFd.h"

namespace quorrel {

class NamedMutex {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    explicit NamedMutex(const char* name);

    // False when the lock file could not be made; the mutex then serves this
    // process only.
    bool shared() const { return lockFile_.valid(); }

    std::timed_mutex& local() { return local_; }

    // Held while a line leaves the process; the local mutex must be held.
    class OutputGuard {
    public:
        OutputGuard(NamedMutex& mutex, Deadline deadline);
        ~OutputGuard();
        OutputGuard(const OutputGuard&) = delete;
        OutputGuard& operator=(const OutputGuard&) = delete;
        explicit operator bool() const { return held_; }

    private:
        int fd_;
        bool held_;
    };

private:
    std::timed_mutex local_;
    UniqueFd lockFile_;
};

// Holds the local side of the mutex for one operation, waiting at most
// NamedMutex::kWait; an operation that cannot have it does nothing.
class StateGuard {
public:
    explicit StateGuard(NamedMutex& mutex);
    explicit operator bool() const { return lock_.owns_lock(); }
    // Until when a line may wait for the shared side; read only by the
    // operations that write, so that the others need no clock.
    Deadline deadline();

private:
    std::optional<Deadline> deadline_;
    std::unique_lock<std::timed_mutex> lock_;
};

}  // namespace quorrel
