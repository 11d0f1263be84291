// The library's IPv4 socket: a TCP or UDP endpoint that owns one receive
// thread, which hands every received chunk to the registered listeners.
// No operation throws: failures are written as error lines and reported to
// the listeners as a disconnection.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "comm/ByteBuffer.h"
#include "comm/ThreadPrimitives.h"

struct SockMessage {
    ByteBuffer bytes;
    std::uint16_t port = 0;  // UDP: destination when sending, sender when received
    std::string address;
};

class DataReaderSink {
public:
    virtual void onData(const SockMessage& message) = 0;
    virtual void onDisconnected() = 0;
    virtual ~DataReaderSink() = default;
};

class Sock {
public:
    // protocol "TCP" or "UDP". A client TCP socket connects to the address;
    // any other socket binds to it (empty: every local address; port 0: a
    // free port). A server TCP socket accepts one connection in open().
    Sock(const std::string& protocol, bool client, std::uint16_t port, const std::string& address);
    virtual ~Sock();
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    virtual int open();  // 0 when open, -1 after an error line
    virtual void close();
    virtual void addListener(DataReaderSink* sink);
    virtual void removeListener(DataReaderSink* sink);
    virtual void send(const SockMessage& message);

    bool isOpen();

    class SockThread;

private:
    struct Handle;
    enum class Received { Data, Closed, Failed, Dropped };

    void receiveLoop();
    Received receiveOne(ByteBuffer& buffer, SockMessage& message);
    void notifyDisconnected();
    int fail(std::shared_ptr<Handle>& handle);
    bool bindTo(const std::shared_ptr<Handle>& handle);

    std::string address_;
    std::uint16_t port_;
    std::set<DataReaderSink*> listeners_;
    bool open_ = false;
    bool stop_ = false;
    std::shared_ptr<Handle> handle_;  // the descriptor closes with its last user
    int type_;
    bool client_;
    Condition openCondition_;
    Mutex stateLock_;
    Mutex listenerLock_;
    std::unique_ptr<Thread> thread_;
};

// The message of a socket error code, as WSAGetLastError reports it.
std::string WsaErrorText(int code);
