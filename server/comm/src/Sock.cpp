#include "comm/Sock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "comm/Logger.h"
#include "comm/NetworkSettings.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/net.h"
#include "platform/pump.h"

namespace comm {

// The descriptor is closed when its last user lets it go, so a receive or
// send that is still running never meets a number the system gave to
// another socket meanwhile.
struct Sock::Handle {
    explicit Handle(SOCKET s) : fd(s) {}
    ~Handle() {
        if (fd != INVALID_SOCKET) closesocket(fd);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SOCKET fd;
    bool sliced = false;  // a blocking receive ends after kHolderSlice
};

// Made readable to end a wait for data early: the receive thread's, when a
// holder wants the reception, or the holder's, when it is interrupted.
struct Sock::WakeDescriptor {
    WakeDescriptor() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakeDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;
    void wake() const {
        const std::uint64_t one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    void drain() const {
        std::uint64_t count;
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    int fd;
};

namespace {

constexpr int kReceiveSize = 1024;

// A holder first waits this long in the receive itself: an answer that
// comes within it costs one call and wakes the holder straight from the
// receive. Only a longer wait goes on in poll, where an interrupt or a
// posted message ends it at once; so neither waits longer than this.
constexpr auto kHolderSlice = std::chrono::milliseconds(10);

#define SOCK_ERROR_LINE NV_ERROR_LINE("[SOCKET][ERROR]")

sockaddr_in makeAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = address.empty() ? htonl(INADDR_ANY) : inet_addr(address.c_str());
    return result;
}

// Waits until a connect in progress ends or the limit passes; the connect's
// error code (0 when connected).
int waitForConnect(SOCKET fd, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        const auto timeoutMs = std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7FFFFFFF);
        pollfd wait{fd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(timeoutMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return WSAGetLastError();
        if (ready == 0) return WSAETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return WSAGetLastError();
        return error == 0 ? 0 : wsaErrorFromErrno(error);
    }
}

}  // namespace

class Sock::SockThread {
public:
    explicit SockThread(Sock& sock) : sock_(sock) {}
    void operator()() { sock_.receiveLoop(); }

private:
    Sock& sock_;
};

Sock::Sock(SockProtocol protocol, SockRole role, std::uint16_t port, const std::string& address)
    : address_(address),
      port_(port),
      type_(protocol == SockProtocol::Tcp ? SOCK_STREAM : SOCK_DGRAM),
      role_(role),
      wake_(std::make_unique<WakeDescriptor>()) {
    if (wake_->fd < 0) throw ThreadResourceError();
    thread_ = std::make_unique<Thread>(SockThread(*this));
}

Sock::~Sock() {
    {
        Mutex::scoped_lock lock(stateLock_);
        stop_ = true;
    }
    close();
    thread_->join();
}

bool Sock::isOpen() const {
    Mutex::scoped_lock lock(stateLock_);
    return open_;
}

int Sock::fail(std::shared_ptr<Handle>& handle) {
    {
        Mutex::scoped_lock lock(stateLock_);
        if (handle_ == handle) handle_.reset();
    }
    handle.reset();
    WSACleanup();
    return -1;
}

bool Sock::bindTo(const std::shared_ptr<Handle>& handle) {
    const sockaddr_in local = makeAddress(address_, port_);
    if (::bind(handle->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return true;
    SOCK_ERROR_LINE << "bind() failed with error:" << WSAGetLastError() << std::endl;
    return false;
}

void Sock::setConnectTimeout(std::chrono::milliseconds limit) {
    Mutex::scoped_lock lock(stateLock_);
    connectTimeout_ = limit;
}

// The connect runs without blocking and is waited for in poll, so that it
// ends at the time-out; close() ends the wait too, as its shutdown makes
// the descriptor ready. The descriptor blocks again afterwards, as the
// receive expects.
bool Sock::connectTo(const std::shared_ptr<Handle>& handle) {
    std::chrono::milliseconds limit;
    {
        Mutex::scoped_lock lock(stateLock_);
        limit = connectTimeout_;
    }
    const int flags = ::fcntl(handle->fd, F_GETFL);
    int code = 0;
    if (flags < 0 || ::fcntl(handle->fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        code = WSAGetLastError();
    } else {
        const sockaddr_in peer = makeAddress(address_, port_);
        if (::connect(handle->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
            code = errno == EINPROGRESS ? waitForConnect(handle->fd, limit) : WSAGetLastError();
        }
        if (code == 0 && ::fcntl(handle->fd, F_SETFL, flags) != 0) code = WSAGetLastError();
    }
    if (code == 0) return true;
    SOCK_ERROR_LINE << "Connect error: Error " << WsaErrorText(code) << std::endl;
    return false;
}

int Sock::open() {
    if (isOpen()) return 0;
    WSADATA data;
    if (int code = WSAStartup(MAKEWORD(2, 2), &data); code != 0) {
        SOCK_ERROR_LINE << "WSAStartup failed with error :" << code << std::endl;
        return -1;
    }
    auto handle = std::make_shared<Handle>(::socket(AF_INET, type_ | SOCK_CLOEXEC, 0));
    if (handle->fd == INVALID_SOCKET) {
        SOCK_ERROR_LINE << "Client: Error Opening socket: Error " << WSAGetLastError() << std::endl;
        WSACleanup();
        return -1;
    }
    if (type_ == SOCK_DGRAM) {
        // Without it the system refuses every send to a broadcast address.
        int on = 1;
        setsockopt(handle->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    {
        // Published before a blocking connect or accept, so close() can end it.
        Mutex::scoped_lock lock(stateLock_);
        handle_ = handle;
    }
    if (role_ == SockRole::Client) {
        if (type_ == SOCK_DGRAM) {
            if (!bindTo(handle)) return fail(handle);
        } else if (!connectTo(handle)) {
            return fail(handle);
        }
    } else {
        if (!bindTo(handle)) return fail(handle);
        DWORD ttl = GetMulticastTTL();
        if (setsockopt(handle->fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
            SOCK_ERROR_LINE << "setsockopt(IP_MULTICAST_TTL) error " << WSAGetLastError() << std::endl;
        // This system does not take the multicast interface from the bound
        // address: without it a group datagram leaves by the route's adapter.
        if (type_ == SOCK_DGRAM && !address_.empty()) {
            in_addr local{};
            local.s_addr = inet_addr(address_.c_str());
            if (setsockopt(handle->fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0)
                SOCK_ERROR_LINE << "setsockopt(IP_MULTICAST_IF) error " << WSAGetLastError() << std::endl;
        }
        if (type_ == SOCK_STREAM) {
            if (::listen(handle->fd, 1) != 0) {
                SOCK_ERROR_LINE << "listen() failed with error " << WSAGetLastError() << std::endl;
                return fail(handle);
            }
            SOCKET accepted = ::accept4(handle->fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted == INVALID_SOCKET) {
                SOCK_ERROR_LINE << "accept() error " << WSAGetLastError() << std::endl;
                return fail(handle);
            }
            auto connection = std::make_shared<Handle>(accepted);
            Mutex::scoped_lock lock(stateLock_);
            if (handle_ == handle) handle_ = connection;
            handle = connection;
        }
    }
    Mutex::scoped_lock lock(stateLock_);
    if (handle_ != handle) {
        // close() ran while the connection was being made.
        lock.unlock();
        SOCK_ERROR_LINE << "open() ended by close()" << std::endl;
        return fail(handle);
    }
    open_ = true;
    openCondition_.notifyOne();
    return 0;
}

void Sock::close() {
    Mutex::scoped_lock lock(stateLock_);
    if (handle_) {
        // Wakes a receive, connect or accept that waits on the descriptor.
        ::shutdown(handle_->fd, SHUT_RDWR);
        handle_.reset();
        if (open_) WSACleanup();
        open_ = false;
    }
    openCondition_.notifyOne();
}

void Sock::addListener(DataReaderSink* sink) { listeners_.add(sink); }

void Sock::removeListener(DataReaderSink* sink) { listeners_.remove(sink); }

void Sock::notifyDisconnected() {
    listeners_.notify([](DataReaderSink& sink) { sink.onDisconnected(); });
}

void Sock::send(const SockMessage& message) {
    // Another thread's send waits until a chunk being handed to the
    // listeners has reached them all.
    { Mutex::scoped_lock delivery(deliveryLock_); }
    std::shared_ptr<Handle> handle;
    {
        Mutex::scoped_lock lock(stateLock_);
        if (open_) handle = handle_;
    }
    bool failed = !handle;
    int code = WSAENOTSOCK;
    if (handle && type_ == SOCK_DGRAM) {
        const sockaddr_in peer = makeAddress(message.address, message.port);
        failed = ::sendto(handle->fd, message.bytes.data(), static_cast<std::size_t>(message.bytes.size()),
                          MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR;
    } else if (handle) {
        // A send cut short by a signal goes on with the rest.
        std::size_t done = 0;
        const auto total = static_cast<std::size_t>(message.bytes.size());
        while (!failed && done < total) {
            ssize_t sent = ::send(handle->fd, message.bytes.data() + done, total - done, MSG_NOSIGNAL);
            if (sent == SOCKET_ERROR && errno == EINTR) continue;
            failed = sent == SOCKET_ERROR;
            if (!failed) done += static_cast<std::size_t>(sent);
        }
    }
    if (!failed) return;
    if (handle) code = WSAGetLastError();
    handle.reset();
    SOCK_ERROR_LINE << "send() failed: error :" << code << std::endl;
    close();
    notifyDisconnected();
}

// Waits up to timeoutMs (-1: no limit) for data or the wake descriptor,
// then receives what is there without blocking. When the last receive
// filled the whole buffer more is likely waiting, and it is taken without
// the wait first. The receive thread claims the socket only once there is
// something to receive, so a holder need not wait while it merely waits.
// A holder's wait (holding) begins in a blocking receive of at most
// kHolderSlice; the rest of it dispatches the messages posted to the
// calling thread, as every longer wait of a thread does.
Sock::Received Sock::receiveOne(ByteBuffer& buffer, SockMessage& message, int timeoutMs, bool& full, bool holding) {
    std::shared_ptr<Handle> handle;
    {
        Mutex::scoped_lock lock(stateLock_);
        handle = handle_;
    }
    if (!handle) return holding || claimForThread() ? Received::Closed : Received::Woken;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    auto receive = [&](int flags) {
        ssize_t count;
        do {
            count = type_ == SOCK_DGRAM ? ::recvfrom(handle->fd, buffer.data(), kReceiveSize, MSG_TRUNC | flags,
                                                     reinterpret_cast<sockaddr*>(&from), &fromLength)
                                        : ::recv(handle->fd, buffer.data(), kReceiveSize, flags);
        } while (count == SOCKET_ERROR && errno == EINTR);
        return count;
    };
    auto empty = [] { return errno == EAGAIN || errno == EWOULDBLOCK; };
    ssize_t count = SOCKET_ERROR;
    bool received = false;  // count is a receive's result (or a failed wait's)
    bool nothing = false;   // woken, timed out, or a readiness that was gone
    const int slice = static_cast<int>(kHolderSlice.count());
    if (holding && (timeoutMs < 0 || timeoutMs >= slice)) {
        if (!handle->sliced) {
            const timeval limit{0, static_cast<suseconds_t>(slice) * 1000};
            handle->sliced = setsockopt(handle->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
        }
        if (handle->sliced) {
            count = receive(0);
            received = count != SOCKET_ERROR || !empty();
            if (timeoutMs > 0) timeoutMs = std::max(0, timeoutMs - slice);
        }
    }
    if (!received && (holding || !full)) {
        pollfd waits[3] = {{handle->fd, POLLIN, 0},
                           {wake_->fd, POLLIN, 0},
                           {holding ? platform::threadWakeDescriptor() : -1, POLLIN, 0}};
        const int ready = ::poll(waits, 3, timeoutMs);
        if (ready > 0 && waits[1].revents) wake_->drain();
        if (ready > 0 && waits[2].revents) dispatchMessages();
        nothing = ready == 0 || (ready < 0 && errno == EINTR) || (ready > 0 && (waits[1].revents || waits[2].revents));
        received = ready < 0 && !nothing;  // a failed poll counts as a failed receive
    }
    full = false;
    if (!holding && !claimForThread()) return Received::Woken;
    if (!received && !nothing) {
        count = receive(MSG_DONTWAIT);
        nothing = count == SOCKET_ERROR && empty();
    }
    full = count == kReceiveSize;
    Mutex::scoped_lock lock(stateLock_);
    // close() wakes a wait for data, which then may find nothing to read.
    if (handle_ != handle) return Received::Closed;
    if (nothing) return Received::Woken;
    if (count == SOCKET_ERROR) {
        if (type_ == SOCK_STREAM) close();
        return Received::Failed;
    }
    if (count == 0) {
        if (type_ == SOCK_DGRAM) return Received::Dropped;  // an empty datagram ends nothing
        close();
        return Received::Closed;
    }
    if (count > kReceiveSize) {
        SOCK_ERROR_LINE << "[SOCKET THREAD]" << WsaErrorText(WSAEMSGSIZE) << std::endl;
        return Received::Dropped;
    }
    message.bytes = ByteBuffer(static_cast<std::int32_t>(count));
    std::memcpy(message.bytes.data(), buffer.data(), static_cast<std::size_t>(count));
    if (type_ == SOCK_DGRAM) {
        message.port = ntohs(from.sin_port);
        message.address = inet_ntoa(from.sin_addr);
    }
    return Received::Data;
}

void Sock::dispatchMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    platform::drainThreadWakeDescriptor();
}

// An exception that leaves a listener (or the receive itself) ends all
// reception on the socket, whichever thread received; it stays usable for
// sending.
bool Sock::receiveAndDeliver(ByteBuffer& buffer, int timeoutMs, bool& full, bool holding, Received& received) {
    try {
        SockMessage message;
        received = receiveOne(buffer, message, timeoutMs, full, holding);
        switch (received) {
            case Received::Data: {
                // A send from another thread waits until the listeners are
                // done; their own sends and closes go ahead.
                Mutex::scoped_lock delivery(deliveryLock_);
                listeners_.notify([&](DataReaderSink& sink) { sink.onData(message); });
                break;
            }
            case Received::Closed:
            case Received::Failed:
                notifyDisconnected();
                break;
            case Received::Dropped:
            case Received::Woken:
                break;
        }
        return true;
    } catch (const std::exception& e) {
        SOCK_ERROR_LINE << "[SOCKET THREAD]" << e.what() << std::endl;
        MessageBoxA(nullptr, e.what(), "SOCKET Thread Exception", MB_OK);
    } catch (...) {
        SOCK_ERROR_LINE << "[SOCKET THREAD][UNKNOWN]" << std::endl;
        MessageBoxA(nullptr, "SOCKET Unknown error", "SOCKET Thread Exception", MB_OK);
    }
    Mutex::scoped_lock lock(stateLock_);
    receptionEnded_ = true;
    return false;
}

void Sock::receiveLoop() {
    ByteBuffer buffer(kReceiveSize);
    bool full = false;
    for (;;) {
        {
            Mutex::scoped_lock lock(stateLock_);
            if (threadReceiving_) {
                threadReceiving_ = false;
                if (held_) standAside_.notifyAll();
            }
            while ((!open_ || held_) && !stop_ && !receptionEnded_) openCondition_.wait(lock);
            if (stop_ || receptionEnded_) return;
        }
        Received received;
        if (!receiveAndDeliver(buffer, -1, full, false, received)) {
            Mutex::scoped_lock lock(stateLock_);
            threadReceiving_ = false;
            standAside_.notifyAll();
            return;
        }
    }
}

// The receive thread receives from here on only if no one holds the
// reception.
bool Sock::claimForThread() {
    Mutex::scoped_lock lock(stateLock_);
    if (held_) return false;
    threadReceiving_ = true;
    return true;
}

// The receive thread is asked to stand aside: it leaves a wait for data at
// once, and the holder waits only for a chunk it has already claimed.
bool Sock::holdReception() {
    Mutex::scoped_lock lock(stateLock_);
    const DWORD self = GetCurrentThreadId();
    if (receptionEnded_) return false;
    if (held_ && holder_ == self) {
        ++holds_;
        return true;
    }
    if (held_ || thread_->id() == self) return false;
    held_ = true;
    holder_ = self;
    holds_ = 1;
    wake_->wake();
    while (threadReceiving_) standAside_.wait(lock);
    return true;
}

void Sock::releaseReception() {
    Mutex::scoped_lock lock(stateLock_);
    if (--holds_ > 0) return;
    held_ = false;
    holder_ = 0;
    openCondition_.notifyOne();
}

Sock::Arrival Sock::receiveHere(ByteBuffer& buffer, Deadline deadline, bool& full) {
    {
        Mutex::scoped_lock lock(stateLock_);
        if (!open_ || receptionEnded_) return Arrival::Unavailable;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int timeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7FFFFFFF));
    Received received;
    if (!receiveAndDeliver(buffer, timeoutMs, full, true, received)) return Arrival::Unavailable;
    switch (received) {
        case Received::Data:
            return Arrival::Delivered;
        case Received::Closed:
        case Received::Failed:
            return Arrival::Closed;
        default:
            return Arrival::Nothing;
    }
}

void Sock::interruptReception() { wake_->wake(); }

SockReception::SockReception(std::shared_ptr<Sock> sock)
    : sock_(std::move(sock)), held_(sock_->holdReception()), buffer_(held_ ? kReceiveSize : 0) {}

SockReception::~SockReception() {
    if (held_) sock_->releaseReception();
}

Sock::Arrival SockReception::receive(Deadline deadline) {
    return held_ ? sock_->receiveHere(buffer_, deadline, full_) : Sock::Arrival::Unavailable;
}

void SockReception::interrupt() {
    if (held_) sock_->interruptReception();
}

}  // namespace comm
