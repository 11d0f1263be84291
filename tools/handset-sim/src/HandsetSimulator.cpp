/*
 * Plays a telephone handset on the network with one background thread. Discovery queries and task
 * requests arrive over UDP; an accepted task request opens a TCP listener and answers with its
 * port, and the connection made there becomes a DirExSession. The thread waits in poll on all
 * these sockets and on an event descriptor that tells it to stop. Callers on other threads read
 * the shared HandsetState under its lock, while sockets and session belong to the thread once it
 * has started.
 */
#include "handsetsim/HandsetSimulator.h"

#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "DirExSession.h"
#include "HandsetState.h"
#include "comm/DeviceRecord.h"
#include "comm/HandsetMessage.h"
#include "comm/TaskRequest.h"
#include "comm/TextConversion.h"
#include "platform/net.h"

using comm::BuildBinaryMessage;
using comm::BuildXmlMessage;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::ByteBufferWriter;
using comm::CWUNTMessageParserEvent;
using comm::HandsetMessage;
using comm::kDirectoryExchangeTask;
using comm::MessageDeviceDescription;
using comm::MessageQuery;
using comm::MessageTaskRefusal;
using comm::MessageTaskReply;
using comm::MessageTaskRequest;
using comm::ParseReceivedMessage;
using comm::ParseXMLToMap;
using comm::SockMessage;
using comm::TaskRequestServiceAlreadyRegistered;
using comm::TaskRequestServiceFailedToStart;
using comm::TaskRequestServiceUnsupported;
using comm::WideToUtf8;

namespace handsetsim {
namespace {

// A descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            // Closes the descriptor held so far before taking the other one; the test above keeps
            // a self-move from closing the one it should keep.
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives the descriptor away without closing it; from then on the caller has to.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

sockaddr_in addressOf(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + ip);
    return address;
}

bool isMulticast(const std::string& ip) {
    in_addr address{};
    // The macro expects host byte order, hence ntohl. Text that is not an IPv4 address counts as
    // not multicast.
    return inet_pton(AF_INET, ip.c_str(), &address) == 1 && IN_MULTICAST(ntohl(address.s_addr));
}

Fd bindUdp(const std::string& ip, std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int on = 1;
    // Has to be set before bind. It lets several sockets share the same address and port, so more
    // than one simulator can listen on the discovery port.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = addressOf(ip, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + ip + ":" + std::to_string(port) + ": " + std::strerror(errno));
    return fd;
}

// Joins the group on every interface that has an address, or on the one
// the routing table picks when there is none.
void joinGroup(int fd, const std::string& group) {
    std::vector<std::string> interfaces;
    for (const auto& adapter : platform::localAdapters()) interfaces.push_back(adapter.ip);
    if (interfaces.empty()) interfaces.push_back("0.0.0.0");
    for (const auto& local : interfaces) {
        ip_mreq request{};
        inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr);
        inet_pton(AF_INET, local.c_str(), &request.imr_interface);
        // A failed join is reported and the loop goes on, so one unsuitable interface does not
        // cost the others their membership.
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
            std::cerr << "handset-sim: cannot join " << group << " on " << local << ": " << std::strerror(errno)
                      << "\n";
    }
}

// The result is not looked at: as with any datagram, the sender does not learn whether it arrived.
void sendTo(int fd, const ByteBuffer& message, const sockaddr_in& peer) {
    ::sendto(fd, message.data(), static_cast<std::size_t>(message.size()), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

ByteBuffer wordPayload(std::uint16_t word) {
    ByteBuffer payload(2);
    ByteBufferWriter(payload).putShort(word);
    return payload;
}

}  // namespace

class HandsetSimulator::Impl {
public:
    explicit Impl(HandsetConfig config);
    ~Impl();

    // Declared before session_, so it is destroyed after it; the session's destructor still needs
    // the lock and the flag in it.
    HandsetState state;

private:
    void run();
    void onDatagram(int fd);
    void answerQuery(int fd, const ByteBuffer& payload, const sockaddr_in& peer);
    void answerTask(int fd, const ByteBuffer& payload, const sockaddr_in& peer);
    std::uint16_t startService();
    void onConnection();
    void countDropped();

    std::vector<Fd> udp_;
    Fd listener_;
    Fd wake_;
    std::unique_ptr<DirExSession> session_;
    std::thread thread_;
};

HandsetSimulator::Impl::Impl(HandsetConfig config) : state(std::move(config)), wake_(eventfd(0, EFD_CLOEXEC)) {
    auto addresses = state.config.bindAddresses;
    if (addresses.empty()) addresses.push_back("0.0.0.0");
    for (const auto& address : addresses) {
        udp_.push_back(bindUdp(address, state.config.discoveryPort));
        // A socket bound to one ordinary address does not receive datagrams sent to the group, so
        // joining helps just the wildcard and the group address itself.
        if (isMulticast(state.config.multicastGroup) && (address == "0.0.0.0" || address == state.config.multicastGroup))
            joinGroup(udp_.back().get(), state.config.multicastGroup);
    }
    // A fixed port is opened at once, so clients can connect without a task request. With port 0
    // the listener waits for the first accepted request. If opening fails here, listener_ stays
    // empty and a later request tries again.
    if (state.config.servicePort != 0) startService();
    // Started last, when the sockets are in place. An exception from the steps above therefore
    // leaves no running thread behind.
    thread_ = std::thread([this] { run(); });
}

HandsetSimulator::Impl::~Impl() {
    const std::uint64_t one = 1;
    // Makes wake_ readable, which ends a poll that may have no time limit. The join has to finish
    // before the members the thread uses are destroyed.
    if (::write(wake_.get(), &one, sizeof one) < 0) std::cerr << "handset-sim: cannot stop\n";
    thread_.join();
}

void HandsetSimulator::Impl::run() {
    for (;;) {
        // Rebuilt each round because the listener and the session come and go. The wake descriptor
        // stays at index 0, where it is tested first.
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
        for (const auto& fd : udp_) fds.push_back({fd.get(), POLLIN, 0});
        if (listener_.get() >= 0) fds.push_back({listener_.get(), POLLIN, 0});
        if (session_) fds.push_back({session_->fd(), POLLIN, 0});
        // The 50 ms limit applies while merged answers are held back; otherwise the thread sleeps
        // until a descriptor has something.
        const int ready = ::poll(fds.data(), fds.size(), session_ && session_->hasPending() ? 50 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A result of 0 needs a time limit, and that was set just when a session with waiting
        // answers existed, so session_ is not null here.
        if (ready == 0) {
            session_->flush();
            continue;
        }
        if (fds[0].revents) return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == listener_.get())
                onConnection();
            else if (session_ && fds[i].fd == session_->fd()) {
                // A hang-up or error also arrives here as an event, and the failing read in
                // onReadable then ends the session. The session's entry is the last in the list,
                // so no later one refers to the closed descriptor.
                if (!session_->onReadable()) session_.reset();
            } else
                onDatagram(fds[i].fd);
        }
    }
}

void HandsetSimulator::Impl::countDropped() {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.counters.dropped;
}

void HandsetSimulator::Impl::onDatagram(int fd) {
    // A longer datagram is cut to 2048 bytes by recvfrom and the remainder is lost.
    std::uint8_t bytes[2048];
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t count = ::recvfrom(fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    // A silent handset still takes the datagram off the socket; left there, it would make poll
    // return at once again and again.
    if (count < 0 || state.config.misbehave.silent) return;
    SockMessage received{ByteBuffer(static_cast<std::int32_t>(count)), ntohs(peer.sin_port), inet_ntoa(peer.sin_addr)};
    if (count > 0) std::memcpy(received.bytes.data(), bytes, static_cast<std::size_t>(count));
    // The parser hands over its result through a callback; this keeps the message so that it can
    // be examined after the call.
    struct Collect : CWUNTMessageParserEvent {
        HandsetMessage message;
        void onMessage(const HandsetMessage& m) override { message = m; }
    } collect;
    try {
        ParseReceivedMessage(received, collect);
        if (collect.message.type == MessageQuery)
            answerQuery(fd, collect.message.payload, peer);
        else if (collect.message.type == MessageTaskRequest)
            answerTask(fd, collect.message.payload, peer);
    } catch (const std::exception&) {
        countDropped();  // not a message of the protocol
    }
}

void HandsetSimulator::Impl::answerQuery(int fd, const ByteBuffer& payload, const sockaddr_in& peer) {
    const char* text = reinterpret_cast<const char*>(payload.data());
    // The text need not end in a zero byte, so the payload size bounds the search for one.
    const std::string query(text, strnlen(text, static_cast<std::size_t>(payload.size())));
    bool mine = query.find("<FIND_ALL") != std::string::npos || state.config.misbehave.answerEveryQuery;
    if (!mine) {
        const std::string mac = WideToUtf8(ParseXMLToMap(query)["MAC_ADDRESS"]);
        // Ignores case, so aa0b matches AA0B.
        mine = strcasecmp(mac.c_str(), state.config.mac.c_str()) == 0;
    }
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Queries meant for other handsets are counted too; the difference between queries and
        // answers shows how many were passed over.
        ++state.counters.queries;
        if (mine) ++state.counters.answers;
    }
    if (!mine) return;
    if (!state.config.misbehave.firstAnswerAddress.empty()) {
        // The configuration is constant, so the false address goes into a copy. The asker gets two
        // descriptions, first the one with that address and then the real one.
        HandsetConfig strayed = state.config;
        strayed.ip = state.config.misbehave.firstAnswerAddress;
        sendTo(fd, BuildXmlMessage(MessageDeviceDescription, DescriptionXml(strayed)), peer);
    }
    sendTo(fd, BuildXmlMessage(MessageDeviceDescription, DescriptionXml(state.config)), peer);
}

void HandsetSimulator::Impl::answerTask(int fd, const ByteBuffer& payload, const sockaddr_in& peer) {
    ByteBufferReader reader(payload);
    const std::uint16_t task = reader.getShort();
    const std::uint32_t proof = static_cast<std::uint32_t>(reader.getShort()) << 16 | reader.getShort();
    const auto& misbehave = state.config.misbehave;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Counted before any test, so ignored and refused requests are included.
        ++state.counters.taskRequests;
        // A request without the origin proof does not come from the PC software.
        if (proof != state.config.originProof) return;
        // With ignoreTaskRequests 2, the first two requests that carry the proof get no answer and
        // the third is handled. Requests without the proof do not use up this allowance.
        if (state.taskRequestsIgnored < misbehave.ignoreTaskRequests) {
            ++state.taskRequestsIgnored;
            return;
        }
    }
    // A configured refusal comes before the tests of the task and the session, so it hides
    // whatever answer those would have given.
    if (misbehave.refuseTask != 0) {
        sendTo(fd, BuildBinaryMessage(MessageTaskRefusal, wordPayload(static_cast<std::uint16_t>(misbehave.refuseTask))),
               peer);
        return;
    }
    if (task != kDirectoryExchangeTask) {
        sendTo(fd, BuildBinaryMessage(MessageTaskRefusal, wordPayload(TaskRequestServiceUnsupported)), peer);
        return;
    }
    if (session_) {
        sendTo(fd, BuildBinaryMessage(MessageTaskRefusal, wordPayload(TaskRequestServiceAlreadyRegistered)), peer);
        return;
    }
    const std::uint16_t port = startService();
    // Port 0 can stand for failure because a listening socket always has a real port.
    if (port == 0)
        sendTo(fd, BuildBinaryMessage(MessageTaskRefusal, wordPayload(TaskRequestServiceFailedToStart)), peer);
    else
        sendTo(fd, BuildBinaryMessage(MessageTaskReply, wordPayload(port)), peer);
}

std::uint16_t HandsetSimulator::Impl::startService() {
    // The listener stays open after a session ends, so later requests are given the same port.
    if (listener_.get() >= 0) {
        std::lock_guard<std::mutex> guard(state.lock);
        return state.servicePort;
    }
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With servicePort 0 the system picks a free port at bind. getsockname then writes it into the
    // same address, from which the port to announce is taken.
    sockaddr_in address = addressOf(state.config.ip, state.config.servicePort);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd.get(), 4) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // Stored after bind, listen and getsockname have all succeeded. On the early return above, the
    // local owner closes the socket and listener_ stays empty.
    listener_ = std::move(fd);
    std::lock_guard<std::mutex> guard(state.lock);
    state.servicePort = ntohs(address.sin_port);
    return state.servicePort;
}

void HandsetSimulator::Impl::onConnection() {
    Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A surplus connection is accepted first and then closed as the local owner goes out of scope;
    // left in the queue, it would keep waking poll.
    if (connection.get() < 0 || session_) return;  // one connection at a time
    session_ = std::make_unique<DirExSession>(connection.release(), state);
}

HandsetSimulator::HandsetSimulator(HandsetConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// Defined here because destroying impl_ needs the complete Impl, which the header does not have.
HandsetSimulator::~HandsetSimulator() = default;

// Needs no lock, as the configuration is constant after construction. The reference is valid as
// long as the simulator.
const HandsetConfig& HandsetSimulator::config() const { return impl_->state.config; }

// Gives 0 until a listener has been opened.
std::uint16_t HandsetSimulator::servicePort() const {
    std::lock_guard<std::mutex> guard(impl_->state.lock);
    return impl_->state.servicePort;
}

// Returns a copy made under the lock, so the caller can go through it while the session changes
// the phone book.
std::map<std::uint16_t, Fields> HandsetSimulator::phoneBook() const {
    std::lock_guard<std::mutex> guard(impl_->state.lock);
    return impl_->state.book.entries();
}

Counters HandsetSimulator::counters() const {
    std::lock_guard<std::mutex> guard(impl_->state.lock);
    return impl_->state.counters;
}

// Both are copied under one lock, so they come from the same log-on, whether it was accepted or
// not. The password is the text as received.
std::pair<std::string, std::string> HandsetSimulator::lastLogon() const {
    std::lock_guard<std::mutex> guard(impl_->state.lock);
    return {impl_->state.lastUser, impl_->state.lastPassword};
}

}  // namespace handsetsim
