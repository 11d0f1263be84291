// Sockets on the loopback network only.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/DispatchWindow.h"
#include "comm/Sock.h"
#include "platform/debug.h"
#include "platform/msgbox.h"
#include "platform/net.h"
#include "testsupport/ThreadState.h"

using comm::ByteBuffer;
using comm::DataReaderSink;
using comm::Deadline;
using comm::DispatchWindow;
using comm::MessageHandler;
using comm::Sock;
using comm::SockMessage;
using comm::SockProtocol;
using comm::SockReception;
using comm::SockRole;
using comm::WsaErrorText;

namespace {

using namespace std::chrono_literals;

// A plain socket as the peer, so that the Sock under test meets something
// that is not itself.
class Peer {
public:
    // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
    // back. Tests can then run side by side without agreeing on port numbers.
    Peer(int type, const char* ip) : fd_(::socket(AF_INET, type, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &address.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Only a stream socket has connections to queue; a datagram socket can receive as soon as
        // it is bound.
        if (type == SOCK_STREAM) ::listen(fd_, 1);
    }
    ~Peer() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // Waits up to two seconds for a datagram; empty when none came.
    std::string receive(sockaddr_in* from = nullptr) {
        // The poll bounds the wait, since recvfrom on this blocking socket would hang the test if
        // the datagram were lost.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return {};
        char bytes[2048];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        ssize_t n = ::recvfrom(fd_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (from) *from = sender;
        // A time-out, an error and a datagram without bytes all give an empty string, so callers
        // compare with the text they expect.
        return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
    }
    void sendTo(const sockaddr_in& to, const std::string& bytes) {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// Collects what a socket reports, for a test to inspect from another thread. Callbacks may come
// from the receive thread or from a thread that holds the reception, so every access takes lock_,
// and the readers return copies that stay valid while more data arrives.
class Recorder : public DataReaderSink {
public:
    void onData(const SockMessage& message) override {
        std::lock_guard<std::mutex> guard(lock_);
        data_.emplace_back(reinterpret_cast<const char*>(message.bytes.data()), message.bytes.size());
        // Pushed under the same lock as the bytes, so index i means the same message in both
        // lists.
        senders_.push_back(message.address + ":" + std::to_string(message.port));
        changed_.notify_all();
    }
    void onDisconnected() override {
        std::lock_guard<std::mutex> guard(lock_);
        ++disconnects_;
        changed_.notify_all();
    }
    // The count is the total since the recorder was made, not the number of new chunks. Data that
    // came before the call satisfies the predicate at once, so no notification can be missed.
    bool waitForData(std::size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, 3s, [&] { return data_.size() >= count; });
    }
    bool waitForDisconnect() {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, 3s, [&] { return disconnects_ > 0; });
    }
    std::vector<std::string> data() {
        std::lock_guard<std::mutex> guard(lock_);
        return data_;
    }
    // Throws std::out_of_range when message i has not arrived, so wait for i + 1 messages first.
    std::string sender(std::size_t i) {
        std::lock_guard<std::mutex> guard(lock_);
        return senders_.at(i);
    }
    int disconnects() {
        std::lock_guard<std::mutex> guard(lock_);
        return disconnects_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> data_;
    std::vector<std::string> senders_;
    int disconnects_ = 0;
};

// Waits up to three seconds until a thread of this process is blocked in
// the recvfrom call, as the kernel shows it: a blocked thread's
// /proc/self/task/<tid>/syscall begins with the number of its call.
bool aThreadWaitsForData() {
    const auto giveUp = std::chrono::steady_clock::now() + 3s;
    do {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            // For a thread that is not blocked this file holds a word instead of a number. The
            // extraction then fails and the thread is passed over, as is one that has ended since
            // the listing.
            std::ifstream call(task.path() / "syscall");
            long number = -1;
            // The wait for data may sit in a poll before the receive, so the poll calls count as
            // well.
            if (call >> number && (number == SYS_recvfrom || number == SYS_poll || number == SYS_ppoll)) return true;
        }
        std::this_thread::sleep_for(1ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
}

// Builds an outgoing message. For a datagram the address and port name the destination; the stream
// test passes an empty address and port 0, as the connection already fixes the peer.
SockMessage message(const std::string& bytes, const std::string& address, std::uint16_t port) {
    SockMessage m{ByteBuffer(static_cast<std::int32_t>(bytes.size())), port, address};
    std::memcpy(m.bytes.data(), bytes.data(), bytes.size());
    return m;
}

TEST(Sock, UdpServerOnAnyAddressSendsAndReceives) {
    Peer peer(SOCK_DGRAM, "127.0.0.1");
    Recorder recorder;
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "");
    sock.addListener(&recorder);
    ASSERT_EQ(sock.open(), 0);
    sock.send(message("ping", "127.0.0.1", peer.port()));
    // The socket was opened on port 0, so its real port is known only from the sender address of
    // its first datagram. Several tests begin with such a send for this reason.
    sockaddr_in from{};
    ASSERT_EQ(peer.receive(&from), "ping");
    // 1024 bytes must arrive whole, while a later test expects 1500 to be dropped, so the largest
    // accepted datagram lies between the two.
    peer.sendTo(from, std::string(1024, 'x'));
    ASSERT_TRUE(recorder.waitForData(1));
    EXPECT_EQ(recorder.data()[0].size(), 1024u);
    EXPECT_EQ(recorder.sender(0), "127.0.0.1:" + std::to_string(peer.port()));
}

// Listeners are called with no lock of the socket held: one answers through
// the same socket and adds another listener, one leaves, during the call.
TEST(Sock, ListenersLeaveAndCallBackIntoTheSocketDuringAChunk) {
    Peer peer(SOCK_DGRAM, "127.0.0.1");
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "127.0.0.1");

    class Leaving : public Recorder {
    public:
        explicit Leaving(Sock& s) : sock_(s) {}
        void onData(const SockMessage& m) override {
            // Recorded before leaving, so the chunk during which the listener goes is still
            // counted.
            Recorder::onData(m);
            sock_.removeListener(this);
        }

    private:
        Sock& sock_;
    } leaving(sock);

    Recorder late;
    class Answering : public Recorder {
    public:
        Answering(Sock& s, Recorder& l) : sock_(s), late_(l) {}
        void onData(const SockMessage& m) override {
            Recorder::onData(m);
            // Runs for both chunks, so the second call adds a listener that is already there. It
            // must still hear "two" only once.
            sock_.addListener(&late_);
            sock_.send(message("answer", m.address, m.port));
        }

    private:
        Sock& sock_;
        Recorder& late_;
    } answering(sock, late);

    // The socket tells its listeners of its end when it goes, so the ones
    // still listening leave before they do, however the test ends.
    struct LeaveAtEnd {
        Sock& sock;
        std::vector<DataReaderSink*> listeners;
        ~LeaveAtEnd() {
            // One of these has normally left by now, so removing an absent listener has to be
            // harmless.
            for (DataReaderSink* listener : listeners) sock.removeListener(listener);
        }
    } leaveAtEnd{sock, {&leaving, &answering, &late}};

    sock.addListener(&leaving);
    sock.addListener(&answering);
    ASSERT_EQ(sock.open(), 0);
    sock.send(message("hello", "127.0.0.1", peer.port()));
    sockaddr_in from{};
    ASSERT_EQ(peer.receive(&from), "hello");
    peer.sendTo(from, "one");
    // Waiting for the answer before sending "two" makes sure the listeners have changed: the
    // answer is sent after late was added, and leaving comes before answering in the order of
    // calls.
    ASSERT_EQ(peer.receive(), "answer");
    peer.sendTo(from, "two");
    ASSERT_EQ(peer.receive(), "answer");
    ASSERT_TRUE(late.waitForData(1));
    ASSERT_TRUE(answering.waitForData(2));
    EXPECT_EQ(leaving.data(), std::vector<std::string>{"one"});
    // A listener added during a chunk hears from the next one on: late joined during "one", so its
    // first data is "two".
    EXPECT_EQ(late.data(), std::vector<std::string>{"two"});
}

TEST(Sock, EmptyAndOversizedDatagramsAreDroppedNotTheEndOfTheStream) {
    platform::DebugCapture debug;
    Peer peer(SOCK_DGRAM, "127.0.0.1");
    Recorder recorder;
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "127.0.0.1");
    sock.addListener(&recorder);
    ASSERT_EQ(sock.open(), 0);
    sock.send(message("hi", "127.0.0.1", peer.port()));
    sockaddr_in from{};
    ASSERT_EQ(peer.receive(&from), "hi");
    peer.sendTo(from, "");
    peer.sendTo(from, std::string(1500, 'y'));
    // Sent last as a marker. Once it has arrived, the two datagrams before it have been dealt
    // with, so the checks below need no guessed delay.
    peer.sendTo(from, "after");
    ASSERT_TRUE(recorder.waitForData(1));
    EXPECT_EQ(recorder.data(), std::vector<std::string>{"after"});
    EXPECT_EQ(recorder.disconnects(), 0);
    EXPECT_TRUE(sock.isOpen());
    // Logged as what it is: a dropped datagram, not an end of the thread.
    EXPECT_TRUE(debug.contains("[SOCKET RECEIVE] datagram of 1500 bytes from 127.0.0.1 dropped: "));
    EXPECT_FALSE(debug.contains("[SOCKET THREAD]"));
}

TEST(Sock, BroadcastSendIsAllowed) {
    platform::DebugCapture debug;
    // Bound to the broadcast address of the loopback network, so it receives what is sent there.
    // The system refuses such a send unless the sending socket has broadcasting enabled, which is
    // what this test checks.
    Peer receiver(SOCK_DGRAM, "127.255.255.255");
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "127.0.0.1");
    ASSERT_EQ(sock.open(), 0);
    sock.send(message("all", "127.255.255.255", receiver.port()));
    EXPECT_EQ(receiver.receive(), "all");
    EXPECT_FALSE(debug.contains("send() failed"));
}

TEST(Sock, CloseWakesTheReceiveThreadAndDestructionNeverHangs) {
    // Even rounds give the receive thread a millisecond to start waiting; odd rounds close at once
    // and may catch it on the way there. Repetition covers both orders of events.
    for (int round = 0; round < 50; ++round) {
        Recorder recorder;
        auto sock = std::make_unique<Sock>(SockProtocol::Udp, SockRole::Server, 0, "127.0.0.1");
        sock->addListener(&recorder);
        ASSERT_EQ(sock->open(), 0);
        if (round % 2 == 0) std::this_thread::sleep_for(1ms);  // let it reach the receive
        sock->close();
        EXPECT_FALSE(sock->isOpen());
        // Destroyed here, while the recorder it may still call exists.
        sock.reset();
    }
    Recorder recorder;
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "127.0.0.1");
    sock.addListener(&recorder);
    ASSERT_EQ(sock.open(), 0);
    // Only a close that meets the receive thread waiting for data is
    // reported to the listeners.
    ASSERT_TRUE(aThreadWaitsForData());
    sock.close();
    EXPECT_TRUE(recorder.waitForDisconnect());
    ASSERT_EQ(sock.open(), 0) << "a closed socket opens again";
}

TEST(Sock, NeverOpenedSocketIsDestroyedAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    { Sock sock(SockProtocol::Tcp, SockRole::Client, 1, "127.0.0.1"); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Sock, RefusedConnectLogsTheTextAndStaysClosed) {
    platform::DebugCapture debug;
    std::uint16_t port;
    {
        // Takes a free port and gives it up at the end of the block. Nothing listens there
        // afterwards, so the connect is refused at once instead of timing out.
        Peer unused(SOCK_STREAM, "127.0.0.1");
        port = unused.port();
    }
    Sock sock(SockProtocol::Tcp, SockRole::Client, port, "127.0.0.1");
    EXPECT_EQ(sock.open(), -1);
    EXPECT_FALSE(sock.isOpen());
    EXPECT_TRUE(debug.contains("Connect error: Error The attempt to connect was forcefully rejected. "));
}

// A listening socket whose queue of connections is full: the system drops
// the packets of a further connect, so that it neither succeeds nor fails
// until the client gives up (as with a handset that is out of reach).
class FullListener {
public:
    FullListener() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The shortest queue, so that few connections fill it. Nothing accepts them, so they stay
        // queued for the life of the object.
        EXPECT_EQ(::listen(listener_, 0), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Connects until one stays unanswered: the queue is full then.
        for (int i = 0; i < 16; ++i) {
            // Non-blocking, so connect returns at once and the poll below decides how it went.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers_.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd wait{filler, POLLOUT, 0};
            // A connect that succeeds or fails makes the socket ready, and poll returns 1. A
            // result of 0 after 300 ms means the system left it unanswered, which is the state the
            // tests need.
            if (::poll(&wait, 1, 300) == 0) {
                full_ = true;
                break;
            }
        }
    }
    ~FullListener() {
        // The fillers are held until here because closing them earlier could change the state of
        // the queue.
        for (int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    // The object owns its descriptors; a copy would close them a second time.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    // False when none of the 16 attempts stayed unanswered. Tests assert this first, since a
    // connect could otherwise succeed and prove nothing.
    bool full() const { return full_; }
    std::uint16_t port() const { return port_; }

private:
    int listener_;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
    bool full_ = false;
};

TEST(Sock, UnansweredConnectEndsAtItsTimeOutWithTheTimeOutText) {
    platform::DebugCapture debug;
    FullListener listener;
    ASSERT_TRUE(listener.full());
    Sock sock(SockProtocol::Tcp, SockRole::Client, listener.port(), "127.0.0.1");
    sock.setConnectTimeout(200ms);
    // Opened on another thread because open() blocks until the connect ends, and this thread must
    // stay free to close the socket.
    auto opened = std::async(std::launch::async, [&] { return sock.open(); });
    // Without a time-out only a close ends the connect; the check below
    // then fails instead of the test hanging.
    if (opened.wait_for(10s) != std::future_status::ready) sock.close();
    EXPECT_EQ(opened.get(), -1);
    EXPECT_FALSE(sock.isOpen());
    EXPECT_TRUE(
        debug.contains("Connect error: Error Attempt to connect timed out without establishing a connection. "));
}

TEST(Sock, CloseEndsAConnectThatWaitsForItsPeer) {
    FullListener listener;
    ASSERT_TRUE(listener.full());
    Sock sock(SockProtocol::Tcp, SockRole::Client, listener.port(), "127.0.0.1");
    // Far longer than the closing loop should need, so that the close and not the time-out ends
    // the connect.
    sock.setConnectTimeout(60s);
    auto opened = std::async(std::launch::async, [&] { return sock.open(); });
    // A close before the connect began leaves nothing to end; each round
    // closes again until open() has returned.
    do {
        sock.close();
    } while (opened.wait_for(20ms) != std::future_status::ready);
    EXPECT_EQ(opened.get(), -1);
    EXPECT_FALSE(sock.isOpen());
}

TEST(Sock, FailedBindLogsAndLeavesNoSocket) {
    platform::DebugCapture debug;
    // Holds the port for the whole test, so binding the same address and port fails. 10048 is the
    // Winsock code for an address in use.
    Peer taken(SOCK_DGRAM, "127.0.0.1");
    Sock sock(SockProtocol::Udp, SockRole::Server, taken.port(), "127.0.0.1");
    EXPECT_EQ(sock.open(), -1);
    EXPECT_TRUE(debug.contains("bind() failed with error:10048"));
    // With no socket behind it, send must log the failure and return instead of throwing.
    sock.send(message("x", "127.0.0.1", taken.port()));
    EXPECT_TRUE(debug.contains("send() failed: error :"));
}

TEST(Sock, TcpClientReceivesChunksAndLearnsOfTheEnd) {
    Peer server(SOCK_STREAM, "127.0.0.1");
    Recorder recorder;
    Sock sock(SockProtocol::Tcp, SockRole::Client, server.port(), "127.0.0.1");
    sock.addListener(&recorder);
    ASSERT_EQ(sock.open(), 0);
    // Accepting after open() works because the system completes the handshake for a listening
    // socket on its own and queues the connection.
    int connection = ::accept(server.fd(), nullptr, nullptr);
    ASSERT_GE(connection, 0);
    sock.send(message("hello", "", 0));
    char bytes[16] = {};
    EXPECT_EQ(::recv(connection, bytes, sizeof bytes, 0), 5);
    ::send(connection, "answer", 6, 0);
    ASSERT_TRUE(recorder.waitForData(1));
    EXPECT_EQ(recorder.data()[0], "answer");
    EXPECT_EQ(recorder.sender(0), ":0") << "a stream leaves the sender empty";
    ::close(connection);
    EXPECT_TRUE(recorder.waitForDisconnect());
    // Checked after the listener was told, so the socket must already count as closed once the
    // disconnect is reported and needs no close() from its user.
    EXPECT_FALSE(sock.isOpen());
}

TEST(Sock, ListenerThatThrowsEndsTheThreadAfterAMessageBox) {
    platform::MessageBoxCapture boxes;
    struct Thrower : DataReaderSink {
        std::atomic<int> calls{0};
        void onData(const SockMessage&) override {
            ++calls;
            throw std::runtime_error("listener broke");
        }
        void onDisconnected() override {}
    } thrower;
    Peer peer(SOCK_DGRAM, "127.0.0.1");
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "127.0.0.1");
    // Taken before open(), yet the wait below expects the count to fall beneath it. The receive
    // thread must therefore already exist once the socket is constructed.
    const auto withReceiveThread = testsupport::threadCount();
    sock.addListener(&thrower);
    ASSERT_EQ(sock.open(), 0);
    sock.send(message("a", "127.0.0.1", peer.port()));
    sockaddr_in from{};
    // Only the sender's address matters here; the text is not checked.
    peer.receive(&from);
    peer.sendTo(from, "1");
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadCount() < withReceiveThread; }))
        << "the receive thread ends";
    // Goes to a socket whose receive thread has ended, so the listener's count has to stay at 1.
    peer.sendTo(from, "2");
    EXPECT_EQ(thrower.calls.load(), 1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "listener broke");
    EXPECT_EQ(boxes.boxes()[0].caption, "SOCKET Thread Exception");
}

// A TCP connection from a Sock to a plain peer socket.
struct Connection {
    Connection()
        : server(SOCK_STREAM, "127.0.0.1"),
          sock(std::make_shared<Sock>(SockProtocol::Tcp, SockRole::Client, server.port(), "127.0.0.1")) {
        sock->addListener(&recorder);
        EXPECT_EQ(sock->open(), 0);
        peer = ::accept(server.fd(), nullptr, nullptr);
        EXPECT_GE(peer, 0);
    }
    ~Connection() {
        // The recorder leaves before the peer closes, so the end of the connection is not reported
        // to it during teardown.
        sock->removeListener(&recorder);
        if (peer >= 0) ::close(peer);
    }
    // MSG_NOSIGNAL turns a send on a broken connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    void send(const std::string& bytes) { ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // The order of these members matters: server is built first because sock takes its port, and
    // recorder is destroyed after this object's reference to sock is gone.
    Peer server;
    Recorder recorder;
    std::shared_ptr<Sock> sock;
    // -1 means there is nothing to close. A test that closes the descriptor itself sets this, so
    // that the destructor does not close it again.
    int peer = -1;
};

Deadline inSeconds(int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); }

TEST(SockReception, HolderReceivesOnItsOwnThreadAndTheReceiveThreadResumesAfterIt) {
    Connection c;
    struct ThreadOfData : DataReaderSink {
        // Set by whichever thread delivers and read by the test thread, hence atomic.
        std::atomic<std::thread::id> last{};
        void onData(const SockMessage&) override { last = std::this_thread::get_id(); }
        void onDisconnected() override {}
    } threads;
    c.sock->addListener(&threads);
    {
        SockReception reception(c.sock);
        ASSERT_TRUE(reception.held());
        // The temporary ends with this statement. Giving up the inner hold must not release the
        // outer one, which the receive calls below still rely on.
        EXPECT_TRUE(SockReception(c.sock).held()) << "its thread holds it again";
        bool heldElsewhere = true;
        // Joined in the same statement, so the plain bool is written before it is read.
        std::thread([&] { heldElsewhere = SockReception(c.sock).held(); }).join();
        EXPECT_FALSE(heldElsewhere) << "one thread at a time";
        // A receive may also return with nothing, so the loop below goes by what the recorder has
        // and fails only if reception becomes unavailable.
        c.send("first");
        while (c.recorder.data().empty()) ASSERT_NE(reception.receive(inSeconds(5)), Sock::Arrival::Unavailable);
        EXPECT_EQ(c.recorder.data()[0], "first");
        EXPECT_EQ(threads.last.load(), std::this_thread::get_id());
    }
    // Sent after the reception was given back, so no call here receives it; the receive thread has
    // to take over again by itself.
    c.send("second");
    ASSERT_TRUE(c.recorder.waitForData(2));
    EXPECT_EQ(c.recorder.data()[1], "second");
    // The recorder hears of the data before this listener does.
    const auto giveUp = std::chrono::steady_clock::now() + 3s;
    while (threads.last.load() == std::this_thread::get_id() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    EXPECT_NE(threads.last.load(), std::this_thread::get_id());
    c.sock->removeListener(&threads);
}

// A listener on the receive thread that would wait for an answer there
// cannot hold the reception: the thread would wait for itself.
TEST(SockReception, ReceiveThreadHoldsNothingFromInsideAListener) {
    Connection c;
    struct Holding : DataReaderSink {
        explicit Holding(std::shared_ptr<Sock> s) : sock(std::move(s)) {}
        void onData(const SockMessage&) override {
            const SockReception reception(sock);
            std::lock_guard<std::mutex> guard(lock);
            held.push_back(reception.held());
        }
        void onDisconnected() override {}
        std::vector<bool> answers() {
            std::lock_guard<std::mutex> guard(lock);
            return held;
        }
        std::shared_ptr<Sock> sock;
        std::mutex lock;
        std::vector<bool> held;
    } holding(c.sock);
    c.sock->addListener(&holding);
    c.send("first");
    // "second" is sent only after the first answer is in. Two quick sends could reach the stream
    // as one chunk, and the listener would then be called once instead of twice.
    ASSERT_TRUE(testsupport::waitUntil([&] { return holding.answers().size() == 1; }));
    c.send("second");
    EXPECT_TRUE(testsupport::waitUntil([&] { return holding.answers().size() == 2; }))
        << "the receive thread goes on after the listener";
    c.sock->removeListener(&holding);
    EXPECT_EQ(holding.answers(), (std::vector<bool>{false, false}));
}

TEST(SockReception, DataWaitingWhenHeldIsTheHoldersAndTheEndIsToldOnce) {
    Connection c;
    SockReception reception(c.sock);
    ASSERT_TRUE(reception.held());
    std::this_thread::sleep_for(20ms);  // the receive thread would have taken it
    c.send("held");
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(c.recorder.data().empty());
    EXPECT_EQ(reception.receive(inSeconds(5)), Sock::Arrival::Delivered);
    ASSERT_EQ(c.recorder.data().size(), 1u);
    ::close(c.peer);
    c.peer = -1;
    Sock::Arrival arrival;
    // Passes over waits that ended with nothing, so that arrival holds the first real outcome,
    // which must be the end of the connection.
    while ((arrival = reception.receive(inSeconds(5))) == Sock::Arrival::Nothing) {
    }
    EXPECT_EQ(arrival, Sock::Arrival::Closed);
    // The holder's own call told the listeners, and the receive thread must not repeat it. Later
    // receives answer Unavailable, because the socket is closed.
    EXPECT_EQ(c.recorder.disconnects(), 1);
    EXPECT_FALSE(c.sock->isOpen());
    EXPECT_EQ(reception.receive(inSeconds(5)), Sock::Arrival::Unavailable);
}

TEST(SockReception, DeadlineInterruptAndPostedMessagesEndAWaitWithNothing) {
    Connection c;
    SockReception reception(c.sock);
    ASSERT_TRUE(reception.held());
    EXPECT_EQ(reception.receive(std::chrono::steady_clock::now() + 30ms), Sock::Arrival::Nothing);
    // Lets the helper threads see when this thread has blocked, so that their interrupt or message
    // meets a wait in progress.
    const pid_t self = testsupport::currentThreadId();
    std::thread interrupter([&] {
        EXPECT_TRUE(testsupport::waitUntilBlocked(self));
        reception.interrupt();
    });
    // The deadline is a minute away, so the interrupt is what should end this wait. The answer is
    // the same as for a deadline: Nothing, with the reception still usable.
    EXPECT_EQ(reception.receive(inSeconds(60)), Sock::Arrival::Nothing);
    interrupter.join();

    // The waiting thread's messages are dispatched during the wait.
    constexpr UINT kPosted = WM_USER + 7;
    struct Handler : MessageHandler {
        bool handleMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
            // A plain int is enough: the window belongs to the waiting thread, and its messages
            // are dispatched there.
            ++calls;
            *result = 0;
            return true;
        }
        int calls = 0;
    } handler;
    DispatchWindow window;
    window.addHandler(kPosted, &handler);
    std::thread poster([&] {
        EXPECT_TRUE(testsupport::waitUntilBlocked(self));
        PostMessageA(window.hwnd(), kPosted, 0, 0);
    });
    while (handler.calls == 0) ASSERT_EQ(reception.receive(inSeconds(60)), Sock::Arrival::Nothing);
    poster.join();
    EXPECT_TRUE(c.recorder.data().empty());
    EXPECT_EQ(c.recorder.disconnects(), 0);
    // Shows that the earlier waits, each ended without data, have not disturbed the reception.
    c.send("after");
    while (c.recorder.data().empty()) ASSERT_NE(reception.receive(inSeconds(5)), Sock::Arrival::Unavailable);
    EXPECT_EQ(c.recorder.data()[0], "after");
}

// Reception changing hands while the peer streams: every byte reaches the
// listeners once and in order, whichever thread received it.
TEST(SockReception, StreamIsDeliveredWholeAndInOrderWhileTheReceptionChangesHands) {
    Connection c;
    std::string sent;
    // The letters repeat every 26 bytes and the pieces are 100 bytes long, which is no multiple of
    // 26. A lost, doubled or swapped piece therefore breaks the sequence and shows in the
    // comparison.
    for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    std::thread streamer([&] {
        for (std::size_t at = 0; at < sent.size(); at += 100) {
            c.send(sent.substr(at, 100));
            // True for every fourth piece, at 0, 400, 800 and so on: 50 short pauses over the 200
            // pieces, which stretch the stream so that the reception can change hands while it
            // runs.
            if (at % 400 == 0) std::this_thread::sleep_for(1ms);
        }
    });
    // Joins the chunks before comparing, since a stream need not keep the boundaries of its sends.
    auto received = [&] {
        std::string all;
        for (const auto& chunk : c.recorder.data()) all += chunk;
        return all;
    };
    // Bounds the loop, so that a lost byte ends in a failed comparison instead of an endless wait.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (received().size() < sent.size() && std::chrono::steady_clock::now() < until) {
        SockReception reception(c.sock);
        ASSERT_TRUE(reception.held());
        // Short waits keep each turn to about 6 ms when nothing comes. The results are ignored
        // because an empty wait is normal here.
        for (int i = 0; i < 3; ++i) reception.receive(std::chrono::steady_clock::now() + 2ms);
        std::this_thread::sleep_for(1ms);  // the receive thread's turn
    }
    streamer.join();
    EXPECT_EQ(received(), sent);
}

TEST(SockReception, ListenerThatThrowsOnTheHoldersThreadEndsAllReception) {
    platform::MessageBoxCapture boxes;
    Connection c;
    const auto withReceiveThread = testsupport::threadCount();
    struct Thrower : DataReaderSink {
        void onData(const SockMessage&) override { throw std::runtime_error("listener broke"); }
        void onDisconnected() override {}
    } thrower;
    c.sock->addListener(&thrower);
    {
        SockReception reception(c.sock);
        // Sent while this thread has the reception, so the listener throws inside the receive call
        // below and not on the receive thread.
        c.send("boom");
        Sock::Arrival arrival;
        while ((arrival = reception.receive(inSeconds(5))) == Sock::Arrival::Nothing) {
        }
        // The exception does not pass through receive(): it ends in a message box, and the caller
        // learns of it as Unavailable.
        EXPECT_EQ(arrival, Sock::Arrival::Unavailable);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, "listener broke");
        // Even the thread that held the reception a moment ago cannot take it again after the
        // failure.
        EXPECT_FALSE(SockReception(c.sock).held());
    }
    c.sock->removeListener(&thrower);
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadCount() < withReceiveThread; }))
        << "the receive thread ends";
    c.send("never");
    // The recorder was added before the thrower, so it may have "boom" as its one chunk. A second
    // entry would mean that something still receives.
    EXPECT_LE(c.recorder.data().size(), 1u) << "nothing receives any more";
    EXPECT_TRUE(c.sock->isOpen()) << "still usable for sending";
}

TEST(WsaErrorText, KnownAndUnknownCodes) {
    EXPECT_EQ(WsaErrorText(10038), "The descriptor is not a socket.");
    EXPECT_EQ(WsaErrorText(10057), "The socket is not connected. ");
    // Only a part of this long text is compared; the other codes are checked against their full
    // text, including the trailing space where there is one.
    EXPECT_NE(WsaErrorText(10054).find("\"Port Unreachable\" message. "), std::string::npos);
    EXPECT_EQ(WsaErrorText(12345), "Error: unknown");
}

}  // namespace
