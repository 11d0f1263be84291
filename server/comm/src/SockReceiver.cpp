#include "SockReceiver.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SockDescriptor.h"
#include "SockErrorLine.h"
#include "WakeDescriptor.h"
#include "platform/messages.h"
#include "platform/pump.h"

namespace comm {

namespace {

constexpr int kReceiveSize = 1024;

// A holder first waits this long in the receive itself: an answer that
// comes within it costs one call and wakes the holder straight from the
// receive. Only a longer wait goes on in poll, where an interrupt or a
// posted message ends it at once; so neither waits longer than this.
constexpr auto kHolderSlice = std::chrono::milliseconds(10);

bool nothingThere() { return errno == EAGAIN || errno == EWOULDBLOCK; }

int millisecondsUntil(Deadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7FFFFFFF));
}

void dispatchMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    platform::drainThreadWakeDescriptor();
}

}  // namespace

SockReceiver::SockReceiver(const WakeDescriptor& wake) : wake_(wake), buffer_(kReceiveSize) {}

SockReceiver::Readiness SockReceiver::awaitData(const SockDescriptor& socket) const {
    return full_ ? Readiness::Data : wait(socket, -1, -1);
}

SockReceived SockReceiver::take(const SockDescriptor& socket, SockMessage& message) {
    sockaddr_in from{};
    const ssize_t count = socket.receive(buffer_.data(), kReceiveSize, SockDescriptor::Waiting::None, from);
    return classify(socket, count, from, message);
}

SockReceived SockReceiver::receiveBy(SockDescriptor& socket, Deadline deadline, SockMessage& message) {
    int timeoutMs = millisecondsUntil(deadline);
    const int slice = static_cast<int>(kHolderSlice.count());
    if (timeoutMs >= slice && socket.limitReceiveWait(kHolderSlice)) {
        sockaddr_in from{};
        const ssize_t count = socket.receive(buffer_.data(), kReceiveSize, SockDescriptor::Waiting::UpToLimit, from);
        if (const SockReceived received = classify(socket, count, from, message); received != SockReceived::Nothing)
            return received;
        timeoutMs -= slice;
    }
    switch (wait(socket, timeoutMs, platform::threadWakeDescriptor())) {
        case Readiness::Data:
            return take(socket, message);
        case Readiness::Failed:
            return SockReceived::Failed;
        case Readiness::Nothing:
            break;
    }
    return SockReceived::Nothing;
}

// Waits up to timeoutMs (-1: no limit) for data, the wake descriptor or,
// when messagesFd is one, a message posted to the calling thread. A wake
// or message goes before data: the one who woke wants this receive over.
SockReceiver::Readiness SockReceiver::wait(const SockDescriptor& socket, int timeoutMs, int messagesFd) const {
    pollfd waits[3] = {{socket.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}, {messagesFd, POLLIN, 0}};
    const int ready = ::poll(waits, 3, timeoutMs);
    if (ready < 0) return errno == EINTR ? Readiness::Nothing : Readiness::Failed;
    if (ready == 0) return Readiness::Nothing;
    if (waits[1].revents) wake_.drain();
    if (waits[2].revents) dispatchMessages();
    return waits[1].revents || waits[2].revents ? Readiness::Nothing : Readiness::Data;
}

SockReceived SockReceiver::classify(const SockDescriptor& socket, ssize_t count, const sockaddr_in& from,
                                    SockMessage& message) {
    full_ = count == kReceiveSize;
    const bool datagram = socket.protocol() == SockProtocol::Udp;
    if (count == SOCKET_ERROR) return nothingThere() ? SockReceived::Nothing : SockReceived::Failed;
    if (count == 0) return datagram ? SockReceived::Dropped : SockReceived::Ended;  // an empty datagram ends nothing
    if (count > kReceiveSize) {
        // Dropped, and the thread goes on: no tag of an exception that ends it.
        SOCK_ERROR_LINE << "[SOCKET RECEIVE] datagram of " << count << " bytes from " << inet_ntoa(from.sin_addr)
                        << " dropped: " << WsaErrorText(WSAEMSGSIZE) << std::endl;
        return SockReceived::Dropped;
    }
    message.bytes = ByteBuffer(static_cast<std::int32_t>(count));
    std::memcpy(message.bytes.data(), buffer_.data(), static_cast<std::size_t>(count));
    if (datagram) {
        message.port = ntohs(from.sin_port);
        message.address = inet_ntoa(from.sin_addr);
    }
    return SockReceived::Data;
}

}  // namespace comm
