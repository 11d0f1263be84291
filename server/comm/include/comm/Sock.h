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

struct SockMessage {
    ByteBuffer bytes;
    std::uint16_t port = 0;  // UDP: destination when sending, sender when received
    std::string address;
};

enum class SockProtocol { Tcp, Udp };
enum class SockRole { Client, Server };

// The socket's parts, private to the library.
class ReceptionHandOff;
class SockDescriptor;
class SockReceiver;
class WakeDescriptor;
enum class SockReceived;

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

    // What one receive on the holder's thread came to.
    enum class Arrival {
        Delivered,   // a chunk went to every listener
        Nothing,     // the time ran out, or interrupted: look again
        Closed,      // the connection ended; the listeners were told
        Unavailable  // not open, or reception ended: nothing will arrive here
    };

private:
    friend class SockReception;
    class SockThread;

    // Until the socket is open; false when it is being destroyed.
    [[nodiscard]] bool awaitOpen();
    std::shared_ptr<SockDescriptor> descriptor() const;
    bool establish(std::shared_ptr<SockDescriptor>& descriptor);
    bool bindTo(const SockDescriptor& descriptor);
    bool connectTo(const SockDescriptor& descriptor);
    void setMulticastOptions(const SockDescriptor& descriptor);
    bool acceptConnection(std::shared_ptr<SockDescriptor>& descriptor);
    int fail(std::shared_ptr<SockDescriptor>& descriptor);
    void notifyDisconnected();

    SockReceived settle(const std::shared_ptr<SockDescriptor>& from, SockReceived received);
    Arrival deliver(SockReceived received, const SockMessage& message);
    Arrival endReception();
    Arrival receiveHere(SockReceiver& receiver, Deadline deadline);

    std::string address_;
    std::uint16_t port_;
    SinkSet<DataReaderSink> listeners_;
    bool open_ = false;
    bool stop_ = false;
    std::shared_ptr<SockDescriptor> descriptor_;  // empty while closed
    SockProtocol protocol_;
    SockRole role_;
    std::chrono::milliseconds connectTimeout_ = kDefaultConnectTimeout;  // under the state lock
    Condition openCondition_;
    mutable Mutex stateLock_;
    Mutex deliveryLock_;  // held while a chunk goes to the listeners
    std::unique_ptr<ReceptionHandOff> handOff_;  // who receives: the thread or a holder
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
    std::unique_ptr<WakeDescriptor> interruption_;  // ends the receiver's wait
    std::unique_ptr<SockReceiver> receiver_;
    bool held_;
};

// The message of a socket error code, as WSAGetLastError reports it.
std::string WsaErrorText(int code);
