#include "comm/Sock.h"

#include "ReceptionHandOff.h"
#include "SockDescriptor.h"
#include "SockErrorLine.h"
#include "SockReceiver.h"
#include "SockThread.h"
#include "WakeDescriptor.h"
#include "comm/NetworkSettings.h"
#include "platform/msgbox.h"
#include "platform/net.h"

Sock::Sock(SockProtocol protocol, SockRole role, std::uint16_t port, const std::string& address)
    : address_(address),
      port_(port),
      protocol_(protocol),
      role_(role),
      handOff_(std::make_unique<ReceptionHandOff>()),
      thread_(std::make_unique<Thread>([this] { SockThread(*this).run(); })) {}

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

std::shared_ptr<SockDescriptor> Sock::descriptor() const {
    Mutex::scoped_lock lock(stateLock_);
    return descriptor_;
}

void Sock::setConnectTimeout(std::chrono::milliseconds limit) {
    Mutex::scoped_lock lock(stateLock_);
    connectTimeout_ = limit;
}

int Sock::open() {
    if (isOpen()) return 0;
    WSADATA data;
    if (int code = WSAStartup(MAKEWORD(2, 2), &data); code != 0) {
        SOCK_ERROR_LINE << "WSAStartup failed with error :" << code << std::endl;
        return -1;
    }
    auto descriptor = SockDescriptor::open(protocol_);
    if (!descriptor->valid()) {
        SOCK_ERROR_LINE << "Client: Error Opening socket: Error " << descriptor->error() << std::endl;
        WSACleanup();
        return -1;
    }
    {
        // Published before a blocking connect or accept, so close() can end it.
        Mutex::scoped_lock lock(stateLock_);
        descriptor_ = descriptor;
    }
    if (!establish(descriptor)) return fail(descriptor);
    Mutex::scoped_lock lock(stateLock_);
    if (descriptor_ != descriptor) {
        // close() ran while the connection was being made.
        lock.unlock();
        SOCK_ERROR_LINE << "open() ended by close()" << std::endl;
        return fail(descriptor);
    }
    open_ = true;
    openCondition_.notifyOne();
    return 0;
}

// Binds or connects as the role asks; a server TCP socket's descriptor
// becomes the connection it accepts.
bool Sock::establish(std::shared_ptr<SockDescriptor>& descriptor) {
    if (role_ == SockRole::Client) return protocol_ == SockProtocol::Udp ? bindTo(*descriptor) : connectTo(*descriptor);
    if (!bindTo(*descriptor)) return false;
    setMulticastOptions(*descriptor);
    return protocol_ == SockProtocol::Udp || acceptConnection(descriptor);
}

bool Sock::bindTo(const SockDescriptor& descriptor) {
    const int code = descriptor.bindTo(address_, port_);
    if (code != 0) SOCK_ERROR_LINE << "bind() failed with error:" << code << std::endl;
    return code == 0;
}

bool Sock::connectTo(const SockDescriptor& descriptor) {
    std::chrono::milliseconds limit;
    {
        Mutex::scoped_lock lock(stateLock_);
        limit = connectTimeout_;
    }
    const int code = descriptor.connectTo(address_, port_, limit);
    if (code != 0) SOCK_ERROR_LINE << "Connect error: Error " << WsaErrorText(code) << std::endl;
    return code == 0;
}

// Failures here are written down and otherwise ignored.
void Sock::setMulticastOptions(const SockDescriptor& descriptor) {
    if (const int code = descriptor.setMulticastTtl(GetMulticastTTL()); code != 0)
        SOCK_ERROR_LINE << "setsockopt(IP_MULTICAST_TTL) error " << code << std::endl;
    // This system does not take the multicast interface from the bound
    // address: without it a group datagram leaves by the route's adapter.
    if (protocol_ == SockProtocol::Udp && !address_.empty()) {
        if (const int code = descriptor.setMulticastInterface(address_); code != 0)
            SOCK_ERROR_LINE << "setsockopt(IP_MULTICAST_IF) error " << code << std::endl;
    }
}

bool Sock::acceptConnection(std::shared_ptr<SockDescriptor>& descriptor) {
    if (const int code = descriptor->listen(); code != 0) {
        SOCK_ERROR_LINE << "listen() failed with error " << code << std::endl;
        return false;
    }
    auto connection = descriptor->accept();
    if (!connection->valid()) {
        SOCK_ERROR_LINE << "accept() error " << connection->error() << std::endl;
        return false;
    }
    Mutex::scoped_lock lock(stateLock_);
    if (descriptor_ == descriptor) descriptor_ = connection;
    descriptor = std::move(connection);
    return true;
}

int Sock::fail(std::shared_ptr<SockDescriptor>& descriptor) {
    {
        Mutex::scoped_lock lock(stateLock_);
        if (descriptor_ == descriptor) descriptor_.reset();
    }
    descriptor.reset();
    WSACleanup();
    return -1;
}

void Sock::close() {
    Mutex::scoped_lock lock(stateLock_);
    if (descriptor_) {
        // Wakes a receive, connect or accept that waits on the descriptor.
        descriptor_->shutdown();
        descriptor_.reset();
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
    int code = WSAENOTSOCK;
    {
        std::shared_ptr<SockDescriptor> descriptor;
        {
            Mutex::scoped_lock lock(stateLock_);
            if (open_) descriptor = descriptor_;
        }
        if (descriptor) code = descriptor->send(message);
    }
    if (code == 0) return;
    SOCK_ERROR_LINE << "send() failed: error :" << code << std::endl;
    close();
    notifyDisconnected();
}

bool Sock::awaitOpen() {
    Mutex::scoped_lock lock(stateLock_);
    while (!open_ && !stop_) openCondition_.wait(lock);
    return !stop_;
}

// What a receive from the descriptor `from` comes to now. A close meanwhile
// ends it, whatever was read (it also wakes a wait for data, which then may
// find nothing); the end of a stream, or a failed receive on one, closes
// the socket.
SockReceived Sock::settle(const std::shared_ptr<SockDescriptor>& from, SockReceived received) {
    Mutex::scoped_lock lock(stateLock_);
    if (!from || descriptor_ != from) return SockReceived::Ended;
    if (received == SockReceived::Ended || (received == SockReceived::Failed && protocol_ == SockProtocol::Tcp))
        close();
    return received;
}

Sock::Arrival Sock::deliver(SockReceived received, const SockMessage& message) {
    switch (received) {
        case SockReceived::Data: {
            // A send from another thread waits until the listeners are
            // done; their own sends and closes go ahead.
            Mutex::scoped_lock delivery(deliveryLock_);
            listeners_.notify([&](DataReaderSink& sink) { sink.onData(message); });
            return Arrival::Delivered;
        }
        case SockReceived::Ended:
        case SockReceived::Failed:
            notifyDisconnected();
            return Arrival::Closed;
        case SockReceived::Dropped:
        case SockReceived::Nothing:
            break;
    }
    return Arrival::Nothing;
}

// Called in a handler of any exception: one that leaves a listener (or the
// receive itself) ends all reception on the socket, whichever thread
// received. The socket stays usable for sending.
Sock::Arrival Sock::endReception() {
    try {
        throw;
    } catch (const std::exception& e) {
        SOCK_ERROR_LINE << "[SOCKET THREAD]" << e.what() << std::endl;
        MessageBoxA(nullptr, e.what(), "SOCKET Thread Exception", MB_OK);
    } catch (...) {
        SOCK_ERROR_LINE << "[SOCKET THREAD][UNKNOWN]" << std::endl;
        MessageBoxA(nullptr, "SOCKET Unknown error", "SOCKET Thread Exception", MB_OK);
    }
    handOff_->end();
    return Arrival::Unavailable;
}

Sock::Arrival Sock::receiveHere(SockReceiver& receiver, Deadline deadline) {
    if (!isOpen() || handOff_->ended()) return Arrival::Unavailable;
    const std::shared_ptr<SockDescriptor> descriptor = this->descriptor();
    try {
        SockMessage message;
        const SockReceived received =
            descriptor ? receiver.receiveBy(*descriptor, deadline, message) : SockReceived::Ended;
        return deliver(settle(descriptor, received), message);
    } catch (...) {
        return endReception();
    }
}

// The receiver and its wake are made before the reception is held, so
// that a failure to make them leaves nothing held.
SockReception::SockReception(std::shared_ptr<Sock> sock)
    : sock_(std::move(sock)),
      interruption_(std::make_unique<WakeDescriptor>()),
      receiver_(std::make_unique<SockReceiver>(*interruption_)),
      held_(sock_->handOff_->hold()) {}

SockReception::~SockReception() {
    if (held_) sock_->handOff_->release();
}

Sock::Arrival SockReception::receive(Deadline deadline) {
    return held_ ? sock_->receiveHere(*receiver_, deadline) : Sock::Arrival::Unavailable;
}

void SockReception::interrupt() {
    if (held_) interruption_->wake();
}
