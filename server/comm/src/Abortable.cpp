/*
 * Gives a thread waits that another thread can end. An abort sets a flag that stays set until
 * reset, so it also stops a sleep that starts later, and it wakes current sleepers through the
 * condition. A group passes abort and reset on to its registered members, which may be groups
 * themselves, and holds its member lock while doing so. Registration stores bare pointers, so a
 * member has to be removed before it is destroyed.
 */
#include "comm/Abortable.h"

namespace comm {

Abortable::Abortable() = default;

void Abortable::abort() {
    TimedMutex::scoped_lock lock(mutex_);
    aborted_ = true;
    // Every sleeper must learn of it, not only the first.
    condition_.notifyAll();
}

void Abortable::reset() {
    TimedMutex::scoped_lock lock(mutex_);
    aborted_ = false;
}

void Abortable::checkAborted(const std::string& text) {
    TimedMutex::scoped_lock lock(mutex_);
    if (aborted_) throw AbortedException(text);
}

bool Abortable::isAborted() const {
    TimedMutex::scoped_lock lock(mutex_);
    return aborted_;
}

void Abortable::sleep(int seconds) {
    const Deadline deadline = deadlineAfterSeconds(seconds);
    TimedMutex::scoped_lock lock(mutex_);
    // checkAborted locks the mutex a second time, which a kernel mutex allows its owner. That
    // inner lock is gone again before timedWait, whose single unlock must really free the mutex.
    checkAborted("Sleep aborted");
    // Only abort notifies this condition; the flag is looked at as well so
    // that an abort never passes for a normal end of the sleep.
    bool notified = condition_.timedWait(lock, deadline);
    if (notified || aborted_) throw AbortedException("Sleep aborted");
}

void Abortable::sleepFor(std::chrono::milliseconds period) {
    const Deadline deadline = std::chrono::steady_clock::now() + period;
    TimedMutex::scoped_lock lock(mutex_);
    checkAborted("Sleep aborted");
    const bool notified = condition_.timedWait(lock, deadline);
    if (notified || aborted_) throw AbortedException("Sleep aborted");
}

AbortableGroup::AbortableGroup(AbortableRegistry* parent) : parent_(parent) {
    if (parent_) parent_->add(this);
}

AbortableGroup::~AbortableGroup() {
    // Leaving the parent first keeps its abort and reset from reaching a group that is being taken
    // down.
    if (parent_) parent_->remove(this);
    TimedMutex::scoped_lock lock(membersLock_);
    members_.clear();
}

void AbortableGroup::abort() {
    Abortable::abort();
    TimedMutex::scoped_lock lock(membersLock_);
    for (auto* member : members_) member->abort();
}

void AbortableGroup::reset() {
    Abortable::reset();
    TimedMutex::scoped_lock lock(membersLock_);
    for (auto* member : members_) member->reset();
}

void AbortableGroup::add(Abortable* member) {
    TimedMutex::scoped_lock lock(membersLock_);
    members_.insert(member);
}

void AbortableGroup::remove(Abortable* member) {
    TimedMutex::scoped_lock lock(membersLock_);
    members_.erase(member);
}

ScopedAbortable::ScopedAbortable(AbortableRegistry* registry) : registry_(registry) {
    if (registry_) registry_->add(this);
}

ScopedAbortable::~ScopedAbortable() {
    if (registry_) registry_->remove(this);
}

}  // namespace comm
