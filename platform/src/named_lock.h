// The part of a named mutex that other processes see: lock files held with
// flock. "<name>.lock" is held exclusively by the process that owns the
// mutex (its first byte says whether an owner holds it, so that the next
// owner learns of an owner that died); "<name>.open" is held shared by
// every process that has the mutex open. "Global\" names live in a folder
// for the whole machine, others in the user's runtime folder.
#pragma once

#include <memory>
#include <string>

namespace platform::detail {

class NamedLock {
public:
    // Opens the lock files; existed says whether another process has the
    // mutex open. Null when the files cannot be made.
    static std::unique_ptr<NamedLock> open(const std::string& name, bool& existed);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Never blocks. abandoned: the last owner ended without releasing.
    bool tryLock(bool& abandoned);
    void unlock();

private:
    NamedLock(int lockFd, int openFd) : lockFd_(lockFd), openFd_(openFd) {}
    int lockFd_;
    int openFd_;
};

}  // namespace platform::detail
