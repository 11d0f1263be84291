// The library's IPv4 socket: a TCP or UDP endpoint that owns one receive
// thread, which hands every received chunk to the registered listeners.
// A thread that waits for the peer's answers may hold the reception for a
// while (SockReception) and receive them itself; the listeners then get the
// chunks on that thread. No operation throws: failures are written as
// error lines and reported to the listeners as a disconnection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/ByteBuffer.h"
#include "comm/SinkSet.h"
#include "comm/ThreadPrimitives.h"

namespace comm {

struct SockMessage {
    ByteBuffer bytes;
    std::uint16_t port = 0;  // UDP: destination when sending, sender when received
    std::string address;
};

enum class SockProtocol { Tcp, Udp };
enum class SockRole { Client, Server };

class DataReaderSink {
public:
    virtual void onData(const SockMessage& message) = 0;
    virtual void onDisconnected() = 0;
    virtual ~DataReaderSink() = default;
};

class Sock final {
public:
    // A client TCP socket connects to the address; any other socket binds
    // to it (empty: every local address; port 0: a free port). A server TCP
    // socket accepts one connection in open().
    Sock(SockProtocol protocol, SockRole role, std::uint16_t port, const std::string& address);
    ~Sock();
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    [[nodiscard]] int open();  // 0 when open, -1 after an error line
    void close();
    void addListener(DataReaderSink* sink);
    void removeListener(DataReaderSink* sink);
    void send(const SockMessage& message);

    bool isOpen() const;

    // How long a client TCP open() waits for the peer's answer before it
    // fails with the time-out error (an unreachable handset drops the
    // connect's packets, and the system alone would try for minutes).
    // close() ends the wait at once in any case.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
    void setConnectTimeout(std::chrono::milliseconds limit);

    class SockThread;

    // What one receive on the holder's thread came to.
    enum class Arrival {
        Delivered,   // a chunk went to every listener
        Nothing,     // the time ran out, or interrupted: look again
        Closed,      // the connection ended; the listeners were told
        Unavailable  // not open, or reception ended: nothing will arrive here
    };

private:
    friend class SockReception;
    struct Handle;
    struct WakeDescriptor;
    enum class Received { Data, Closed, Failed, Dropped, Woken };

    void receiveLoop();
    // full: the last receive of this receiver filled its buffer; holding:
    // the holder of the reception receives.
    Received receiveOne(ByteBuffer& buffer, SockMessage& message, int timeoutMs, bool& full, bool holding);
    static void dispatchMessages();
    bool claimForThread();
    // Receives once and hands the chunk or the end to the listeners; false
    // when an exception ended all reception on this socket.
    bool receiveAndDeliver(ByteBuffer& buffer, int timeoutMs, bool& full, bool holding, Received& received);
    void notifyDisconnected();
    int fail(std::shared_ptr<Handle>& handle);
    bool bindTo(const std::shared_ptr<Handle>& handle);
    bool connectTo(const std::shared_ptr<Handle>& handle);

    bool holdReception();
    void releaseReception();
    Arrival receiveHere(ByteBuffer& buffer, Deadline deadline, bool& full);
    void interruptReception();

    std::string address_;
    std::uint16_t port_;
    SinkSet<DataReaderSink> listeners_;
    bool open_ = false;
    bool stop_ = false;
    std::shared_ptr<Handle> handle_;  // the descriptor closes with its last user
    int type_;
    SockRole role_;
    std::chrono::milliseconds connectTimeout_ = kDefaultConnectTimeout;  // under the state lock
    Condition openCondition_;
    mutable Mutex stateLock_;
    Mutex deliveryLock_;  // held while a chunk goes to the listeners
    // Reception by a holder, under the state lock: the receive thread stands
    // aside while held_, and threadReceiving_ tells whether it has claimed
    // a chunk to receive, which the holder waits out on standAside_. The
    // holder's thread may hold it several times (holds_).
    bool held_ = false;
    DWORD holder_ = 0;
    int holds_ = 0;
    bool threadReceiving_ = false;
    bool receptionEnded_ = false;  // a listener threw
    Condition standAside_;
    std::unique_ptr<WakeDescriptor> wake_;  // ends a wait for data early
    std::unique_ptr<Thread> thread_;
};

// Holds a socket's reception for its own lifetime, so that a thread that
// sends a request and waits for the answer receives the answer itself: the
// receive thread would otherwise receive it and wake the waiting thread,
// one more thread switch for every answer. Every listener still gets each
// chunk, on the holder's thread. One thread holds it at a time, as often as
// it likes; on another thread a reception holds nothing (held() false), and
// its owner waits for data as a listener does, which arrives as the holder
// receives.
class SockReception {
public:
    explicit SockReception(std::shared_ptr<Sock> sock);
    ~SockReception();
    SockReception(const SockReception&) = delete;
    SockReception& operator=(const SockReception&) = delete;

    bool held() const { return held_; }
    // Holder's thread only: waits until one chunk or the end has gone to
    // the listeners, the deadline passed or interrupt() was called. The
    // wait dispatches the messages posted to the thread meanwhile; both an
    // interrupt and a posted message take effect within a few milliseconds.
    Sock::Arrival receive(Deadline deadline);
    // Any thread: a waiting receive() returns Nothing (a later one may too).
    void interrupt();

private:
    std::shared_ptr<Sock> sock_;
    bool held_;
    ByteBuffer buffer_;
    bool full_ = false;
};

// The message of a socket error code, as WSAGetLastError reports it.
std::string WsaErrorText(int code);

}  // namespace comm
