/*
 * Passes the reception between the receive thread and holder threads, with its flags guarded by
 * lock_. A holder sets held_, wakes the receive thread from its wait for data, and then waits for
 * a claim under way to end; as claim() fails once held_ is set, no new claim can slip in. Ending
 * is final: from then on new holds and claims fail and awaitTurn() gives Never.
 */
#include "ReceptionHandOff.h"

#include "platform/messages.h"

bool ReceptionHandOff::hold() {
    Mutex::scoped_lock lock(lock_);
    const DWORD self = GetCurrentThreadId();
    if (ended_) return false;
    if (held_ && holder_ == self) {
        ++holds_;
        return true;
    }
    if (held_ || (claimed_ && claimant_ == self)) return false;
    held_ = true;
    holder_ = self;
    holds_ = 1;
    standAside_.wake();
    while (claimed_) claimEnded_.wait(lock);
    return true;
}

void ReceptionHandOff::release() {
    Mutex::scoped_lock lock(lock_);
    // Holds nest: after two hold() calls the first release() only takes holds_ from 2 to 1.
    if (--holds_ > 0) return;
    held_ = false;
    holder_ = 0;
    turn_.notifyAll();
}

void ReceptionHandOff::end() {
    Mutex::scoped_lock lock(lock_);
    ended_ = true;
    turn_.notifyAll();
}

bool ReceptionHandOff::ended() const {
    Mutex::scoped_lock lock(lock_);
    return ended_;
}

ReceptionHandOff::Turn ReceptionHandOff::awaitTurn() {
    Mutex::scoped_lock lock(lock_);
    Turn turn = Turn::Now;
    while (held_ && !ended_) {
        turn_.wait(lock);
        turn = Turn::AfterHolder;
    }
    return ended_ ? Turn::Never : turn;
}

bool ReceptionHandOff::claim() {
    Mutex::scoped_lock lock(lock_);
    if (held_ || ended_) return false;
    claimed_ = true;
    claimant_ = GetCurrentThreadId();
    return true;
}

void ReceptionHandOff::unclaim() {
    Mutex::scoped_lock lock(lock_);
    claimed_ = false;
    claimant_ = 0;
    claimEnded_.notifyAll();
}

ReceptionHandOff::Claim::Claim(ReceptionHandOff& handOff) : handOff_(handOff), claimed_(handOff.claim()) {}

ReceptionHandOff::Claim::~Claim() {
    if (claimed_) handOff_.unclaim();
}
