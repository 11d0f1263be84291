// The fixed waits of the serial stack, gathered in one place. Every layer
// copies them when it is built; a test shortens them for the layers it
// builds, and the code paths stay the same.
#pragma once

#include <chrono>

namespace comm {

struct SerialTimings {
    using ms = std::chrono::milliseconds;

    ms portSetup{400};          // before the line parameters take effect
    ms readPoll{5};             // a waiting read looks at abort and CTS this often
    ms disconnectPause{500};    // the reader rests while the line is down
    ms readerStopPause{100};    // after the reader thread is joined
    ms atLinePause{100};        // after each AT command line
    ms setPipePause{1000};      // after the adapter is switched to pipe mode
    int answerSeconds = 2;      // for each byte of the adapter's identification
    int ackSeconds = 2;         // for an API2 acknowledgement
    int stateSeconds = 2;       // for the phone's state indication
    ms keepAlivePeriod{20000};  // half the local-mode activation time
    ms closingPause{1000};      // each stopping thread's last pause
    // The KTL 500 phone-book link above local command mode.
    int linkOpenSeconds = 10;       // for the answer to an open
    int linkReadSeconds = 7;        // for the count and for each data frame
    int linkWriteSeconds = 15;      // for the answer to a write or a delete
    int linkKeepAliveSeconds = 10;  // between two keep-alives of an open book
    ms linkClosePause{2000};        // after the close, so the phone can store
    ms linkStopPause{1000};         // the keep-alive thread's last pause
};

// The timings that layers built from now on use.
SerialTimings serialTimings();

// Replaces the timings while it lives (tests); scopes nest.
class ScopedSerialTimings {
public:
    explicit ScopedSerialTimings(const SerialTimings& timings);
    ~ScopedSerialTimings();
    ScopedSerialTimings(const ScopedSerialTimings&) = delete;
    ScopedSerialTimings& operator=(const ScopedSerialTimings&) = delete;

private:
    SerialTimings previous_;
};

}  // namespace comm
