// The socket's receive thread: waits until the socket is open and no one
// holds its reception, then receives one chunk after another and hands
// each, or the end, to the listeners.
#pragma once

#include "SockReceiver.h"
#include "comm/Sock.h"

class Sock::SockThread {
public:
    explicit SockThread(Sock& sock);
    SockThread(const SockThread&) = delete;
    SockThread& operator=(const SockThread&) = delete;

    void run();

private:
    Arrival receiveOnce();
    // What the wait for data came to, taking the data when it is there.
    SockReceived receive(const SockDescriptor* descriptor, SockReceiver::Readiness readiness, SockMessage& message);

    Sock& sock_;
    SockReceiver receiver_;
};
