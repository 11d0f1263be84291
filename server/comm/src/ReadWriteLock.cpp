/*
 * Shared and exclusive locking kept in one number, state_: 0 is free, 1 is held exclusively, and n
 * sharers make n + 1, so two sharers give 3.
 */
#include "comm/ComApi.h"

namespace comm {

void ReadWriteLock::lockShared() {
    Mutex::scoped_lock lock(mutex_);
    while (state_ == 1) condition_.wait(lock);
    state_ = state_ == 0 ? 2 : state_ + 1;
    condition_.notifyAll();
}

void ReadWriteLock::unlockShared() {
    Mutex::scoped_lock lock(mutex_);
    // The last sharer goes from 2 straight to 0, since 1 would read as exclusive.
    state_ = state_ == 2 ? 0 : state_ - 1;
    condition_.notifyAll();
}

void ReadWriteLock::lockExclusive() {
    Mutex::scoped_lock lock(mutex_);
    while (state_ != 0) condition_.wait(lock);
    state_ = 1;
    condition_.notifyAll();
}

void ReadWriteLock::unlockExclusive() {
    Mutex::scoped_lock lock(mutex_);
    state_ = state_ == 1 ? 0 : state_ - 1;
    condition_.notifyAll();
}

}  // namespace comm
