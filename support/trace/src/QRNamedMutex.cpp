/*
 * Builds the two-stage locking: StateGuard takes the lock inside the process, then OutputGuard
 * takes the named mutex between processes, both against one deadline.
 */
#include "QRNamedMutex.h"

#include <utility>

#include "platform/messages.h"

namespace quorrel {
namespace {

DWORD millisecondsUntil(Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A deadline already passed gives 0, which makes the wait a single try.
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

bool BoundedLock::tryLock() {
    std::lock_guard lock(mutex_);
    // When the lock was already held, the exchange changes nothing and returns true, so the try
    // fails.
    return !std::exchange(held_, true);
}

bool BoundedLock::lockUntil(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!released_.wait_until(lock, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
}

void BoundedLock::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

NamedMutex::NamedMutex(const char* name) : handle_(CreateMutexA(nullptr, FALSE, name)) {}

NamedMutex::~NamedMutex() {
    if (handle_) CloseHandle(handle_);
}

NamedMutex::OutputGuard::OutputGuard(NamedMutex& mutex, Deadline deadline) : handle_(mutex.handle_), held_(true) {
    // Without a named mutex held_ stays true, so lines are still written under the local lock
    // alone.
    if (!handle_) return;
    const DWORD result = WaitForSingleObject(handle_, millisecondsUntil(deadline));
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

NamedMutex::OutputGuard::~OutputGuard() {
    if (handle_ && held_) ReleaseMutex(handle_);
}

StateGuard::StateGuard(NamedMutex& mutex) : lock_(mutex.local_), held_(lock_.tryLock()) {
    // The clock is read only when the first try fails; the deadline fixed here then also limits
    // the later output wait.
    if (!held_) held_ = lock_.lockUntil(deadline());
}

StateGuard::~StateGuard() {
    if (held_) lock_.unlock();
}

Deadline StateGuard::deadline() {
    if (!deadline_) deadline_ = std::chrono::steady_clock::now() + NamedMutex::kWait;
    return *deadline_;
}

}  // namespace quorrel
