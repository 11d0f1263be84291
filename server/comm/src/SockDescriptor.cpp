/*
 * Owns one IPv4 socket and wraps the system calls on it, reporting failures by return value or
 * stored code. open() and accept() return an object even when the call failed, so the caller must
 * test valid() before using it. Descriptors are shared: the last owner closes the socket, while
 * shutdown() only wakes calls that wait on it, so the number cannot be reused while another thread
 * still holds the object.
 */
#include "SockDescriptor.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

sockaddr_in makeAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    // An empty address stands for all local interfaces; inet_addr takes numeric addresses only, so
    // host names are not resolved.
    result.sin_addr.s_addr = address.empty() ? htonl(INADDR_ANY) : inet_addr(address.c_str());
    return result;
}

// 0 when the call succeeded, else the code of its failure.
int codeOf(int result) { return result == 0 ? 0 : WSAGetLastError(); }

// Waits until a connect in progress ends or the limit passes; the connect's
// error code (0 when connected).
int waitForConnect(SOCKET fd, std::chrono::milliseconds limit) {
    // Fixed once, so that a poll restarted after a signal does not extend the limit.
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        // poll takes a negative time as no limit, so time overrun by 5 ms becomes 0 and not -5;
        // the upper bound keeps the value within an int. Rounding up above turns a remaining 0.4
        // ms into 1 and avoids a spin of zero waits.
        const auto timeoutMs = std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7FFFFFFF);
        pollfd wait{fd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(timeoutMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return WSAGetLastError();
        if (ready == 0) return WSAETIMEDOUT;
        // Readiness only tells that the connect has ended; whether it succeeded is in SO_ERROR.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return WSAGetLastError();
        return error == 0 ? 0 : wsaErrorFromErrno(error);
    }
}

}  // namespace

std::shared_ptr<SockDescriptor> SockDescriptor::open(SockProtocol protocol) {
    const SOCKET fd = ::socket(AF_INET, (protocol == SockProtocol::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    const int error = fd == INVALID_SOCKET ? WSAGetLastError() : 0;
    auto descriptor = std::make_shared<SockDescriptor>(Key{}, protocol, fd, error);
    if (descriptor->valid() && protocol == SockProtocol::Udp) {
        // Without it the system refuses every send to a broadcast address.
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return descriptor;
}

SockDescriptor::SockDescriptor(Key, SockProtocol protocol, SOCKET fd, int error)
    : fd_(fd), error_(error), protocol_(protocol) {}

SockDescriptor::~SockDescriptor() {
    if (valid()) closesocket(fd_);
}

int SockDescriptor::bindTo(const std::string& address, std::uint16_t port) const {
    const sockaddr_in local = makeAddress(address, port);
    return codeOf(::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local));
}

// The connect runs without blocking and is waited for in poll, so that it
// ends at the limit; a shutdown ends the wait too, as it makes the
// descriptor ready. The descriptor blocks again afterwards, as a receive
// expects.
int SockDescriptor::connectTo(const std::string& address, std::uint16_t port,
                              std::chrono::milliseconds limit) const {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return WSAGetLastError();
    const sockaddr_in peer = makeAddress(address, port);
    int code = 0;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // EINPROGRESS is the usual result of a connect that does not block; any other code is a
        // failure at once.
        code = errno == EINPROGRESS ? waitForConnect(fd_, limit) : WSAGetLastError();
    }
    // Blocking mode is restored only on success, as Sock::open() drops the descriptor after a
    // failure.
    if (code == 0) code = codeOf(::fcntl(fd_, F_SETFL, flags));
    return code;
}

// A backlog of 1 is enough, as Sock accepts a single connection per open().
int SockDescriptor::listen() const { return codeOf(::listen(fd_, 1)); }

int SockDescriptor::setMulticastTtl(DWORD ttl) const {
    return codeOf(setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl));
}

int SockDescriptor::setMulticastInterface(const std::string& address) const {
    in_addr local{};
    local.s_addr = inet_addr(address.c_str());
    return codeOf(setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local));
}

int SockDescriptor::send(const SockMessage& message) const {
    const auto total = static_cast<std::size_t>(message.bytes.size());
    // A datagram goes out in one call to the address in the message, even when it is empty; a
    // stream ignores that address and sends nothing for an empty message. MSG_NOSIGNAL turns a
    // broken connection into an error code where SIGPIPE could end the process.
    if (protocol_ == SockProtocol::Udp) {
        const sockaddr_in peer = makeAddress(message.address, message.port);
        const ssize_t sent = ::sendto(fd_, message.bytes.data(), total, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        return sent == SOCKET_ERROR ? WSAGetLastError() : 0;
    }
    // A send cut short by a signal goes on with the rest.
    for (std::size_t done = 0; done < total;) {
        const ssize_t sent = ::send(fd_, message.bytes.data() + done, total - done, MSG_NOSIGNAL);
        if (sent == SOCKET_ERROR && errno == EINTR) continue;
        if (sent == SOCKET_ERROR) return WSAGetLastError();
        // The system may take less than offered: if 600 of 1000 bytes went, the next round sends
        // 400 from offset 600.
        done += static_cast<std::size_t>(sent);
    }
    return 0;
}

std::shared_ptr<SockDescriptor> SockDescriptor::accept() const {
    // The close-on-exec flag is not inherited from the listening socket, so it is asked for again
    // here.
    const SOCKET connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = connection == INVALID_SOCKET ? WSAGetLastError() : 0;
    return std::make_shared<SockDescriptor>(Key{}, protocol_, connection, error);
}

void SockDescriptor::shutdown() const { ::shutdown(fd_, SHUT_RDWR); }

bool SockDescriptor::limitReceiveWait(std::chrono::milliseconds limit) {
    // The first limit that was set stays: later calls return true without looking at theirs. 1500
    // ms becomes 1 s and 500000 microseconds; a limit of 0 would mean no limit to the system.
    if (!receiveLimited_) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
        const timeval value{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
        receiveLimited_ = setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
    }
    return receiveLimited_;
}

// Fills from only for UDP. On a stream, 0 means that the peer has ended it.
ssize_t SockDescriptor::receive(std::uint8_t* bytes, std::size_t size, Waiting waiting, sockaddr_in& from) const {
    const int flags = waiting == Waiting::None ? MSG_DONTWAIT : 0;
    socklen_t fromLength = sizeof from;
    ssize_t count;
    do {
        // MSG_TRUNC makes a datagram report its full length: one of 700 bytes read into 512
        // returns 700, so a count above size shows that the rest was cut off.
        count = protocol_ == SockProtocol::Udp ? ::recvfrom(fd_, bytes, size, MSG_TRUNC | flags,
                                                            reinterpret_cast<sockaddr*>(&from), &fromLength)
                                               : ::recv(fd_, bytes, size, flags);
    } while (count == SOCKET_ERROR && errno == EINTR);
    return count;
}
