#include "comm/Sock.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "comm/Logger.h"
#include "comm/NetworkSettings.h"
#include "platform/msgbox.h"
#include "platform/net.h"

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
};

namespace {

constexpr int kReceiveSize = 1024;

#define SOCK_ERROR_LINE NV_ERROR_LINE("[SOCKET][ERROR]")

sockaddr_in makeAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = address.empty() ? htonl(INADDR_ANY) : inet_addr(address.c_str());
    return result;
}

}  // namespace

class Sock::SockThread {
public:
    explicit SockThread(Sock& sock) : sock_(sock) {}
    void operator()() { sock_.receiveLoop(); }

private:
    Sock& sock_;
};

Sock::Sock(const std::string& protocol, bool client, std::uint16_t port, const std::string& address)
    : address_(address), port_(port), type_(protocol == "TCP" ? SOCK_STREAM : SOCK_DGRAM), client_(client) {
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

bool Sock::isOpen() {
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
    if (client_) {
        if (type_ == SOCK_DGRAM) {
            if (!bindTo(handle)) return fail(handle);
        } else {
            const sockaddr_in peer = makeAddress(address_, port_);
            if (::connect(handle->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
                SOCK_ERROR_LINE << "Connect error: Error " << WsaErrorText(WSAGetLastError()) << std::endl;
                return fail(handle);
            }
        }
    } else {
        if (!bindTo(handle)) return fail(handle);
        DWORD ttl = GetMulticastTTL();
        if (setsockopt(handle->fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
            SOCK_ERROR_LINE << "setsockopt(IP_MULTICAST_TTL) error " << WSAGetLastError() << std::endl;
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

void Sock::addListener(DataReaderSink* sink) {
    Mutex::scoped_lock lock(listenerLock_);
    listeners_.insert(sink);
}

void Sock::removeListener(DataReaderSink* sink) {
    Mutex::scoped_lock lock(listenerLock_);
    listeners_.erase(sink);
}

void Sock::notifyDisconnected() {
    Mutex::scoped_lock lock(listenerLock_);
    for (auto* sink : listeners_) sink->onDisconnected();
}

void Sock::send(const SockMessage& message) {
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

Sock::Received Sock::receiveOne(ByteBuffer& buffer, SockMessage& message) {
    std::shared_ptr<Handle> handle;
    {
        Mutex::scoped_lock lock(stateLock_);
        handle = handle_;
    }
    if (!handle) return Received::Closed;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t count;
    do {
        count = type_ == SOCK_DGRAM ? ::recvfrom(handle->fd, buffer.data(), kReceiveSize, MSG_TRUNC,
                                                 reinterpret_cast<sockaddr*>(&from), &fromLength)
                                    : ::recv(handle->fd, buffer.data(), kReceiveSize, 0);
    } while (count == SOCKET_ERROR && errno == EINTR);
    Mutex::scoped_lock lock(stateLock_);
    if (handle_ != handle) return Received::Closed;  // close() woke the receive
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

void Sock::receiveLoop() {
    ByteBuffer buffer(kReceiveSize);
    try {
        for (;;) {
            {
                Mutex::scoped_lock lock(stateLock_);
                while (!open_ && !stop_) openCondition_.wait(lock);
                if (stop_) return;
            }
            SockMessage message;
            switch (receiveOne(buffer, message)) {
                case Received::Data: {
                    // Listeners see the data while the state lock is held, so
                    // a send from another thread waits until they are done.
                    Mutex::scoped_lock lock(stateLock_);
                    Mutex::scoped_lock listeners(listenerLock_);
                    for (auto* sink : listeners_) sink->onData(message);
                    break;
                }
                case Received::Closed:
                case Received::Failed:
                    notifyDisconnected();
                    break;
                case Received::Dropped:
                    break;
            }
        }
    } catch (const std::exception& e) {
        SOCK_ERROR_LINE << "[SOCKET THREAD]" << e.what() << std::endl;
        MessageBoxA(nullptr, e.what(), "SOCKET Thread Exception", MB_OK);
    } catch (...) {
        SOCK_ERROR_LINE << "[SOCKET THREAD][UNKNOWN]" << std::endl;
        MessageBoxA(nullptr, "SOCKET Unknown error", "SOCKET Thread Exception", MB_OK);
    }
}
