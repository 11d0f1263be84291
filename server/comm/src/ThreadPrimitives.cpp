/*
 * Builds a mutex, a condition and a thread on system handles. Their waits go through
 * PumpingWait(), which keeps dispatching the calling thread's messages, so message handlers can
 * run inside lock(), a condition's wait or join(). The Condition counts its waiters in blocked_,
 * waiting_ and gone_ and passes the gate between notifier and last waiter. Thread uses the mutex
 * and condition itself, to hold its constructor until the new thread has copied what it is to run.
 */
#include "comm/ThreadPrimitives.h"

#include <limits>

#include "comm/Logger.h"

namespace comm {

Deadline deadlineAfterSeconds(int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); }

DWORD PumpingWait(HANDLE handle, DWORD milliseconds) {
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, milliseconds, QS_ALLINPUT);
        // With one handle, the result left over is WAIT_OBJECT_0 + 1: messages are pending. They
        // are dispatched and the wait begins again.
        if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT || result == WAIT_ABANDONED || result == WAIT_FAILED)
            return result;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

// --- TimedMutex ---------------------------------------------------------------

TimedMutex::TimedMutex() : handle_(CreateMutexA(nullptr, FALSE, nullptr)) {
    if (!handle_ || handle_ == INVALID_HANDLE_VALUE) throw ThreadResourceError();
}

TimedMutex::~TimedMutex() { CloseHandle(handle_); }

void TimedMutex::lock() { PumpingWait(handle_, INFINITE); }

void TimedMutex::unlock() { ReleaseMutex(handle_); }

// --- Condition ----------------------------------------------------------------
// The gate-and-queue algorithm: waiters enter through the gate and sleep on
// the queue semaphore; a notification closes the gate until every signal it
// handed out has been consumed, so that late arrivals cannot steal them.

namespace {
constexpr std::uint32_t kGoneLimit = std::numeric_limits<std::uint32_t>::max() / 2;
}

Condition::Condition() {
    // A semaphore and not a mutex, because notify() closes the gate and a waiter on another thread
    // opens it again; a mutex can be released only by its owner.
    gate_ = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    queue_ = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    guard_ = CreateMutexA(nullptr, FALSE, nullptr);
    if (!gate_ || !queue_ || !guard_) {
        // The destructor does not run when a constructor throws, so the handles that were created
        // are closed here.
        for (HANDLE h : {gate_, queue_, guard_})
            if (h) CloseHandle(h);
        throw ThreadResourceError();
    }
}

Condition::~Condition() {
    CloseHandle(gate_);
    CloseHandle(queue_);
    CloseHandle(guard_);
}

void Condition::take(HANDLE h) { PumpingWait(h, INFINITE); }
void Condition::takeGuard() { take(guard_); }
void Condition::releaseGuard() { ReleaseMutex(guard_); }

// blocked_ counts the waiters that entered and have no signal yet, waiting_ the signals handed out
// and not yet accounted for, and gone_ the waiters that left but are still included in blocked_.
void Condition::notify(Wake whom) {
    LONG signals = 0;
    takeGuard();
    // An earlier notification is still being consumed and the gate is already closed, so new
    // signals are added to it; taking the gate again here would block.
    if (waiting_ != 0) {
        if (blocked_ == 0) {
            releaseGuard();
            return;
        }
        if (whom == Wake::All) {
            signals = static_cast<LONG>(blocked_);
            waiting_ += blocked_;
            blocked_ = 0;
        } else {
            ++waiting_;
            --blocked_;
            signals = 1;
        }
    } else {
        // Stays closed when signals are handed out; leaveWait() opens it after the last of them.
        take(gate_);
        // Takes those who left out of the count first: with blocked_ 3 and gone_ 1, notifyAll()
        // sends 2 signals, sets waiting_ to 2 and leaves blocked_ and gone_ at 0.
        if (blocked_ > gone_) {
            if (gone_ != 0) {
                blocked_ -= gone_;
                gone_ = 0;
            }
            if (whom == Wake::All) {
                signals = static_cast<LONG>(blocked_);
                waiting_ = blocked_;
                blocked_ = 0;
            } else {
                signals = 1;
                waiting_ = 1;
                --blocked_;
            }
        } else {
            ReleaseSemaphore(gate_, 1, nullptr);
        }
    }
    releaseGuard();
    if (signals) ReleaseSemaphore(queue_, signals, nullptr);
}

void Condition::notifyOne() { notify(Wake::One); }
void Condition::notifyAll() { notify(Wake::All); }

// Counts the caller before it sleeps, so a notification that comes between the two still leaves a
// signal on the queue. It blocks while the gate is closed.
void Condition::enterWait() {
    take(gate_);
    ++blocked_;
    ReleaseSemaphore(gate_, 1, nullptr);
}

void Condition::doWait() {
    take(queue_);
    leaveWait(WaitEnd::Signalled);
}

bool Condition::doTimedWait(Deadline deadline) {
    DWORD result;
    for (;;) {
        // The added half millisecond rounds to the nearest one: 1.6 ms left waits 2, 1.4 ms waits
        // 1. After rounding down, the check below loops until the deadline has really passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now() +
                                                                          std::chrono::microseconds(500));
        DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        result = PumpingWait(queue_, ms);
        if (result == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) continue;
        break;
    }
    const bool signalled = result == WAIT_OBJECT_0;
    leaveWait(signalled ? WaitEnd::Signalled : WaitEnd::TimedOut);
    return signalled;
}

// The bookkeeping after a wait; a waiter that was not signalled (its time
// ran out) gives up its place among the blocked or counts as gone.
void Condition::leaveWait(WaitEnd end) {
    takeGuard();
    std::uint32_t wasWaiting = waiting_;
    std::uint32_t wasGone = gone_;
    if (wasWaiting != 0) {
        if (end == WaitEnd::TimedOut) {
            if (blocked_ != 0)
                --blocked_;
            else
                ++gone_;
        }
        if (--waiting_ == 0) {
            if (blocked_ != 0) {
                // Waiters remain for a later notification, so the gate opens now; wasWaiting
                // becomes 0 to keep the end of the function from opening it twice.
                ReleaseSemaphore(gate_, 1, nullptr);
                wasWaiting = 0;
            } else if (gone_ != 0) {
                gone_ = 0;
            }
        }
    } else if (++gone_ == kGoneLimit) {
        // Without a notification to settle it, gone_ would grow until it overflowed, so it is
        // subtracted from blocked_ here. The gate is taken because enterWait() changes blocked_
        // under it alone; guard before gate is also the order in notify().
        take(gate_);
        blocked_ -= gone_;
        ReleaseSemaphore(gate_, 1, nullptr);
        gone_ = 0;
    }
    releaseGuard();
    if (wasWaiting == 1) {
        // The waiters counted in wasGone left without their signals. These are taken off the queue
        // while the gate is still closed, so they wake no later waiter.
        for (; wasGone; --wasGone) take(queue_);
        ReleaseSemaphore(gate_, 1, nullptr);
    }
}

// --- Thread -------------------------------------------------------------------

namespace {

struct StartRecord {
    Mutex mutex;
    Condition started;
    std::function<void()>* callable;
    bool isStarted = false;
};

unsigned threadMain(void* arg) {
    auto* record = static_cast<StartRecord*>(arg);
    // Copied before isStarted is set: the callable and the record live in the constructor's frame,
    // which may be gone right after.
    std::function<void()> callable = *record->callable;
    {
        Mutex::scoped_lock lock(record->mutex);
        record->isStarted = true;
        record->started.notifyOne();
    }
    // The record belongs to the creator from here on.
    try {
        callable();
    } catch (const std::exception& e) {
        Logger() << "[ERROR]" << "[ERROR][" << "(" << __LINE__ << ")]" << "[Thread::run()]" << e.what() << std::endl;
    } catch (...) {
        Logger() << "[ERROR]" << "[ERROR][" << "(" << __LINE__ << ")]" << "[Thread::run()][Catch All]"
                 << "unknown exception" << std::endl;
    }
    return 0;
}

}  // namespace

Thread::Thread(std::function<void()> callable) {
    StartRecord record;
    record.callable = &callable;
    unsigned tid = 0;
    auto h = _beginthreadex(nullptr, 0, threadMain, &record, 0, &tid);
    if (!h) throw ThreadResourceError();
    handle_ = reinterpret_cast<HANDLE>(h);
    id_ = tid;
    joinable_ = true;
    // The new thread may have signalled before this lock is taken; the loop tests the flag first
    // and then does not wait at all.
    Mutex::scoped_lock lock(record.mutex);
    while (!record.isStarted) record.started.wait(lock);
}

Thread::~Thread() {
    // Does not wait for the thread, which runs on; only the handle is given back.
    if (joinable_) CloseHandle(handle_);
}

void Thread::join() {
    PumpingWait(handle_, INFINITE);
    CloseHandle(handle_);
    // Keeps the destructor from closing the handle a second time. The handle is gone after this,
    // so join() may be called once.
    joinable_ = false;
}

}  // namespace comm
