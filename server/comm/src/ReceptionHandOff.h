// Who receives from a socket: its receive thread, or for a while a thread
// that holds the reception (SockReception) and receives the answers it
// waits for itself.
//
// The receive thread waits for data without a claim, so that a holder need
// not wait while it merely waits: a holder makes it leave that wait at
// once (standAside()). Only once there is something to receive does the
// thread claim the reception, and a holder that comes meanwhile waits until
// that chunk has reached the listeners, so the chunks reach them in order.
#pragma once

#include "WakeDescriptor.h"
#include "comm/ThreadPrimitives.h"

class ReceptionHandOff {
public:
    ReceptionHandOff() = default;
    ReceptionHandOff(const ReceptionHandOff&) = delete;
    ReceptionHandOff& operator=(const ReceptionHandOff&) = delete;

    // A holder's thread. Takes the reception for the calling thread, once
    // more if it holds it already. False when another thread holds it, when
    // the caller is the receive thread handing a chunk to the listeners
    // (it would wait for itself), or when reception ended.
    [[nodiscard]] bool hold();
    // Gives up one hold of the calling thread; the last lets the receive
    // thread go on.
    void release();

    // An exception left a listener: nothing receives any more.
    void end();
    [[nodiscard]] bool ended() const;

    // The receive thread.
    enum class Turn {
        Now,          // no one holds the reception
        AfterHolder,  // a holder had it: what it saw may have changed
        Never         // reception ended
    };
    [[nodiscard]] Turn awaitTurn();
    // Readable when a holder wants the reception: the receive thread waits
    // for data on it too.
    const WakeDescriptor& standAside() const { return standAside_; }

    // The receive thread's claim on one chunk, from its receive until it
    // has reached the listeners; false when a holder came first or
    // reception ended.
    class Claim {
    public:
        explicit Claim(ReceptionHandOff& handOff);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        explicit operator bool() const { return claimed_; }

    private:
        ReceptionHandOff& handOff_;
        bool claimed_;
    };

private:
    bool claim();
    void unclaim();

    mutable Mutex lock_;
    Condition turn_;        // the receive thread waits for the holder to go
    Condition claimEnded_;  // a holder waits for the thread's claim to end
    bool held_ = false;
    DWORD holder_ = 0;
    int holds_ = 0;  // of the holder's thread
    bool claimed_ = false;
    DWORD claimant_ = 0;
    bool ended_ = false;
    WakeDescriptor standAside_;
};
