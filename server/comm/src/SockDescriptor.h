// One IPv4 socket of the system. It is shared by the threads that use it
// and closed when its last user lets it go, so that a receive or send that
// is still running never meets a number the system gave to another socket
// meanwhile; shutdown() is what ends their waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/Sock.h"
#include "platform/net.h"

class SockDescriptor {
    struct Key {
        explicit Key() = default;
    };

public:
    // A new socket; a datagram socket may send to broadcast addresses.
    // Never empty: one that is not valid() carries the error code.
    static std::shared_ptr<SockDescriptor> open(SockProtocol protocol);

    SockDescriptor(Key, SockProtocol protocol, SOCKET fd, int error);
    ~SockDescriptor();
    SockDescriptor(const SockDescriptor&) = delete;
    SockDescriptor& operator=(const SockDescriptor&) = delete;

    [[nodiscard]] bool valid() const { return fd_ != INVALID_SOCKET; }
    // The WSAE* code that left the descriptor not valid().
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] SockProtocol protocol() const { return protocol_; }
    [[nodiscard]] SOCKET fd() const { return fd_; }

    // Each answers 0, or the WSAE* code of its failure.
    [[nodiscard]] int bindTo(const std::string& address, std::uint16_t port) const;
    // Ends at the limit with WSAETIMEDOUT, or at once when shut down.
    [[nodiscard]] int connectTo(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit) const;
    [[nodiscard]] int listen() const;
    [[nodiscard]] int setMulticastTtl(DWORD ttl) const;
    // The adapter that group datagrams leave by.
    [[nodiscard]] int setMulticastInterface(const std::string& address) const;
    // All bytes on a stream; one datagram to the message's address and
    // port otherwise.
    [[nodiscard]] int send(const SockMessage& message) const;

    // The one connection that comes in, blocking; never empty, like open().
    [[nodiscard]] std::shared_ptr<SockDescriptor> accept() const;

    // Wakes every receive, connect or accept that waits on the descriptor.
    void shutdown() const;

    enum class Waiting { UpToLimit, None };
    // Makes a receive that waits end after the limit (once per descriptor:
    // every later call keeps the first limit). False when the system
    // refused; a receive then waits for as long as it takes.
    [[nodiscard]] bool limitReceiveWait(std::chrono::milliseconds limit);
    // One receive into bytes: the received count (for a datagram its whole
    // length, which may exceed size), or SOCKET_ERROR with errno set. A
    // datagram's sender goes to from.
    [[nodiscard]] ssize_t receive(std::uint8_t* bytes, std::size_t size, Waiting waiting, sockaddr_in& from) const;

private:
    SOCKET fd_;
    int error_;
    SockProtocol protocol_;
    bool receiveLimited_ = false;  // only the holder of the reception limits it
};
