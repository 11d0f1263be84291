// Receives a socket's chunks one at a time into a buffer of its own. Each
// party that receives from a socket has one: the receive thread, and a
// thread while it holds the reception.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include "comm/ByteBuffer.h"
#include "comm/Sock.h"
#include "comm/ThreadPrimitives.h"

class SockDescriptor;
class WakeDescriptor;

// What one receive came to.
enum class SockReceived {
    Data,     // a chunk, now in the message
    Ended,    // the peer ended the stream
    Failed,   // the receive failed
    Dropped,  // a datagram that is no chunk (empty, or longer than the buffer)
    Nothing   // woken, the time ran out, or the data was gone: look again
};

class SockReceiver {
public:
    // A wait for data ends early, with nothing, when wake is made readable.
    explicit SockReceiver(const WakeDescriptor& wake);

    enum class Readiness { Data, Nothing, Failed };
    // The receive thread's wait, for as long as it takes. It does not wait
    // after a receive that filled the buffer, since more is likely there.
    [[nodiscard]] Readiness awaitData(const SockDescriptor& socket) const;
    // Receives what is there, without waiting.
    [[nodiscard]] SockReceived take(const SockDescriptor& socket, SockMessage& message);

    // A holder's receive, waiting until the deadline at most. The messages
    // posted to the calling thread meanwhile are dispatched, as in every
    // longer wait of a thread.
    [[nodiscard]] SockReceived receiveBy(SockDescriptor& socket, Deadline deadline, SockMessage& message);

private:
    Readiness wait(const SockDescriptor& socket, int timeoutMs, int messagesFd) const;
    SockReceived classify(const SockDescriptor& socket, ssize_t count, const sockaddr_in& from, SockMessage& message);

    const WakeDescriptor& wake_;
    ByteBuffer buffer_;
    bool full_ = false;  // the last receive filled the buffer
};
