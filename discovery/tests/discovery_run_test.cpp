// Discovery runs against simulated handsets and a raw peer on this
// process's own loopback networks, with the adapter list injected.

#include <algorithm>
#include <cstring>

#include "Discovery.h"
#include "LoopbackNets.h"
#include "SandrikSupport.h"
#include "comm/HandsetMessage.h"
#include "handsetsim/HandsetSimulator.h"
#include "platform/msgbox.h"
#include "testsupport/NoRoomForAThread.h"
#include "testsupport/OwnProcess.h"

using comm::BuildXmlMessage;
using comm::ByteBuffer;

using namespace sandrik;
using namespace sandriktest;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Lets a test that limits the address space skip itself in sanitizer builds.
constexpr bool RUNNING_ON_SANITIZER = true;
#else
constexpr bool RUNNING_ON_SANITIZER = false;
#endif

// True for either way a run can end, so a failed run stops the wait at once instead of using up
// the time limit. The counts cover the sink's whole life: after one run has ended this stays true
// during the next.
bool finished(EventSink& sink) { return sink.count(dispid::OnFinished) + sink.count(dispid::OnError) > 0; }

// A UDP socket of the test on a given address, port 5100, playing a handset
// that answers whatever the test wants.
class RawPeer {
public:
    explicit RawPeer(const std::string& address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        int on = 1;
        // Allows the bind while other UDP sockets that set the same option hold this address and
        // port.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(5100);
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        // A constructor cannot use ASSERT, so the result is kept for the test to check through
        // bound().
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        // Five seconds at most per receive, so a query that never comes fails the test instead of
        // hanging it.
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawPeer() { ::close(fd_); }
    bool bound() const { return bound_; }
    // The next datagram; its sender becomes the peer that answers go to.
    std::vector<std::uint8_t> receive() {
        std::vector<std::uint8_t> bytes(2048);
        // recvfrom overwrites the length with the size of the sender's address, so it is set
        // afresh for each call.
        socklen_t length = sizeof sender_;
        const ssize_t count =
            ::recvfrom(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sender_), &length);
        // A timeout or an error gives an empty vector, the same as an empty datagram.
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return bytes;
    }
    void answer(const std::vector<std::uint8_t>& bytes) {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sender_), sizeof sender_);
    }
    void answer(const ByteBuffer& message) {
        answer(std::vector<std::uint8_t>(message.data(), message.data() + message.size()));
    }

private:
    int fd_;
    bool bound_ = false;
    // Filled by receive(), so a receive has to succeed before the first answer has anywhere to go.
    sockaddr_in sender_{};
};

// A complete device description; the tests vary only the MAC and the address, so a rejected answer
// differs from a good one in one respect.
std::string description(const std::string& mac, const std::string& ip) {
    return "<?xml version=\"1.0\"?><DEVICE><MACADDRESS>" + mac + "</MACADDRESS><FRIENDLYNAME>Raw</FRIENDLYNAME>" +
           "<E164>12</E164><IPADDRESS>" + ip + "</IPADDRESS><PASSWDACTIVE>no</PASSWDACTIVE></DEVICE>";
}

TEST(DiscoveryRun, TwoHandsetsOnTwoAdaptersAreEachReportedOnceThenTheRunFinishes) {
    LoopbackNets nets(2);
    auto first = nets.config(1, "00:01:3e:00:00:01", 0);
    first.friendlyName = "First";
    first.passwordActive = true;
    auto second = nets.config(1, "00:01:3e:00:00:02", 1);
    // Left empty on purpose: the E164 below should then appear as the friendly name.
    second.friendlyName = "";
    second.e164 = "4712";
    second.bindAddresses = {second.ip, nets.broadcast(1)};  // the group reaches the first only
    handsetsim::HandsetSimulator a(first), b(second);
    Client client;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(client->Gimme(0), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return finished(client.sink()); }));
    // Three rounds of a second make about 3000 ms; the bound leaves 200 ms for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2800ms) << "three rounds of a second";
    // Keeps dispatching after the end, so that a duplicate or late event would spoil the counts
    // below.
    pumpFor(200ms);

    auto found = client.sink().found();
    // The two handsets answer independently, so the order of their events is not fixed.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::u16string>{u"00:01:3e:00:00:01", u"00:01:3e:00:00:02"}));
    EXPECT_EQ(client.sink().count(dispid::OnFinished), 1);
    EXPECT_EQ(client.sink().count(dispid::OnError), 0);
    EXPECT_EQ(client.sink().events.back().id, dispid::OnFinished);
    // Each round brings this handset one query on its own broadcast address and two on the group
    // address, one from each adapter: 3 times 3 is 9.
    EXPECT_EQ(a.counters().queries, 9) << "three rounds, each to its broadcast address and from both to the group";
    // Not listening on the group address, this handset gets just the one broadcast query per
    // round, 3 times 1.
    EXPECT_EQ(b.counters().queries, 3);

    platform::ComPtr<IDeviceInfo> info;
    ASSERT_EQ(client->GetDeviceInfo(platform::Bstr("00:01:3e:00:00:01").get(), info.put()), S_OK);
    platform::Bstr name, ip;
    // Starts at a value the getter should not return, so a call that leaves it unwritten is
    // noticed.
    LONG flag = -1;
    EXPECT_EQ(info->get_FriendlyName(name.put()), S_OK);
    EXPECT_EQ(info->get_IP(ip.put()), S_OK);
    EXPECT_EQ(info->get_PasswordProtected(&flag), S_OK);
    EXPECT_EQ(name.wide(), u"First");
    EXPECT_EQ(ip.utf8(), first.ip);
    EXPECT_EQ(flag, 1) << "1, not -1, for a protected handset";
    ASSERT_EQ(client->GetDeviceInfo(platform::Bstr("00:01:3e:00:00:02").get(), info.put()), S_OK);
    EXPECT_EQ(info->get_FriendlyName(name.put()), S_OK);
    EXPECT_EQ(name.wide(), u"4712") << "an empty friendly name takes the E164";
    EXPECT_EQ(info->get_PasswordProtected(&flag), S_OK);
    EXPECT_EQ(flag, 0);
}

TEST(DiscoveryRun, GetDeviceInfoKnowsOnlyWhatTheLastRunFound) {
    LoopbackNets nets;
    Client client;
    platform::ComPtr<IDeviceInfo> info;
    struct Case {
        const char* what;
        BSTR mac;
    };
    // Held in a variable of its own because the cases keep only the raw pointer, which has to stay
    // valid through the loop.
    platform::Bstr unknown("00:01:3e:00:00:09");
    for (const Case& c : {Case{"missing", nullptr}, Case{"unknown", unknown.get()}}) {
        SCOPED_TRACE(c.what);
        // A non-null start value that is never dereferenced: the check for null below proves that
        // the failing call clears its out parameter.
        IDeviceInfo* raw = reinterpret_cast<IDeviceInfo*>(1);
        EXPECT_EQ(client->GetDeviceInfo(c.mac, &raw), SANDRIK_E_INVALID_MAC);
        EXPECT_EQ(raw, nullptr);
        // Taking the text inside the loop shows that each failing case set its own description.
        EXPECT_EQ(platform::takeErrorDescription(), u"Invalid MAC value.");
    }

    auto config = nets.config(1, "00:01:3e:00:00:01");
    auto handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    // A real run comes between the failures, so the same lookup is seen to succeed once the
    // handset has answered.
    ASSERT_EQ(client->Gimme(0), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return finished(client.sink()); }));
    const platform::Bstr mac("00:01:3e:00:00:01");
    EXPECT_EQ(client->GetDeviceInfo(mac.get(), info.put()), S_OK);
    EXPECT_EQ(client->GetDeviceInfo(platform::Bstr("00:01:3E:00:00:01").get(), info.put()), SANDRIK_E_INVALID_MAC)
        << "the MAC is compared as the handset wrote it";

    // A new run forgets the last one's handsets until they answer again.
    handset.reset();
    // With the simulator gone nothing can answer, so the failing lookup right after the start
    // shows that the start itself emptied the list. The run is still going when the test ends, and
    // the client's destructor lets the object go in the middle of it.
    ASSERT_EQ(client->Gimme(0), S_OK);
    EXPECT_EQ(client->GetDeviceInfo(mac.get(), info.put()), SANDRIK_E_INVALID_MAC);
}

TEST(DiscoveryRun, TheQueryIsExactAndUnreadableAnswersLeaveTheSocketWorking) {
    LoopbackNets nets;
    // Bound to the directed broadcast address, so the peer receives the query without being a
    // configured handset.
    RawPeer peer(nets.broadcast());
    ASSERT_TRUE(peer.bound());
    // Records message boxes during the run, so the test can show that bad answers open none.
    platform::MessageBoxCapture boxes;
    Client client;
    ASSERT_EQ(client->Gimme(0), S_OK);
    const auto query = peer.receive();
    // The 12 header bytes: 22 is the payload length, the 21 characters of the text plus its NUL,
    // and 6 is the message type of the query, where the answers carry 7.
    std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 22, 0, 6, 0, 0};
    for (char c : std::string("<FIND_ALL></FIND_ALL>")) expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(query, expected);

    const std::string mac = "00:01:3e:00:00:07";
    // An empty datagram is legal in UDP and reads as zero bytes, which must not be taken for a
    // closed connection. The last entry has a whole header that announces 100 payload bytes, but
    // only 2 follow.
    const std::vector<std::vector<std::uint8_t>> ignored = {
        {},                                               // empty
        {0, 0, 0, 0, 0},                                  // shorter than a header
        {0, 0, 0, 0, 0, 0, 0, 100, 0, 7, 0, 0, '<', 'a'}  // shorter than its length says
    };
    for (const auto& bytes : ignored) peer.answer(bytes);
    for (const auto& message : {
             BuildXmlMessage(5, description(mac, nets.handset(1))),                 // another type
             BuildXmlMessage(7, "<DEVICE><E164>1</E164></DEVICE>"),                  // no MAC
             BuildXmlMessage(7, "not XML at all <<<"),                              // not XML
             BuildXmlMessage(7, description(mac, "handset.example.org")),           // a name
             BuildXmlMessage(7, description(mac, "127.1")),                         // not dotted-quad
             BuildXmlMessage(7, description(mac, "255.255.255.255 ")),              // trailing text
         })
        peer.answer(message);
    // The good answer is sent after all the bad ones, so its arrival shows that the socket
    // outlived them. The first accepted answer for a MAC is kept, so had 127.1 been accepted, that
    // address would stand here instead.
    peer.answer(BuildXmlMessage(7, description(mac, nets.handset(1))));
    peer.answer(BuildXmlMessage(7, description(mac, nets.handset(2))));  // a later answer changes nothing
    ASSERT_TRUE(pumpUntil([&] { return finished(client.sink()); }));

    EXPECT_EQ(client.sink().found(), std::vector<std::u16string>{u"00:01:3e:00:00:07"});
    EXPECT_TRUE(boxes.boxes().empty()) << "a receive thread never opens a message box";
    platform::ComPtr<IDeviceInfo> info;
    ASSERT_EQ(client->GetDeviceInfo(platform::Bstr(mac).get(), info.put()), S_OK);
    platform::Bstr ip;
    info->get_IP(ip.put());
    EXPECT_EQ(ip.utf8(), nets.handset(1));
}

TEST(DiscoveryRun, WithoutAdaptersTheRunStillFinishesAfterItsRounds) {
    // The injected list is empty, so no query can go out from an adapter and no answer is
    // possible.
    platform::ScopedAdapterList none({});
    Client client;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(client->Gimme(0), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return finished(client.sink()); }));
    // Having nothing to send on does not shorten the run: the rounds are waited out all the same.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2800ms);
    EXPECT_EQ(client.sink().count(dispid::OnFinished), 1);
    EXPECT_TRUE(client.sink().found().empty());
}

TEST(DiscoveryRun, ASecondGimmeDuringARunFailsAndLeavesTheRunAlone) {
    LoopbackNets nets;
    handsetsim::HandsetSimulator handset(nets.config(1, "00:01:3e:00:00:01"));
    Client client;
    ASSERT_EQ(client->Gimme(0), S_OK);
    // The argument differs from the first call's, but the run in progress decides before it can
    // matter.
    EXPECT_EQ(client->Gimme(3), SANDRIK_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Previous call to Discovery has not finished!");
    // Late bound, without the optional argument.
    EXPECT_EQ(platform::invokeByName(client.get(), "Gimme", DISPATCH_METHOD, {}), SANDRIK_E_INTERNAL);
    // A cancel of logins returns at once and leaves the run alone.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->LoginCancel(), S_OK);
    // Far below the length of a round, so a cancel that waited for the run would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    ASSERT_TRUE(pumpUntil([&] { return finished(client.sink()); }));
    // Gives a second end event the time to show itself before the count is checked.
    pumpFor(100ms);
    EXPECT_EQ(client.sink().count(dispid::OnFinished), 1);
    EXPECT_EQ(client.sink().found(), std::vector<std::u16string>{u"00:01:3e:00:00:01"});
    // The refused calls left no lasting mark: once the run is over a start succeeds, here late
    // bound with the argument given.
    EXPECT_EQ(platform::invokeByName(client.get(), "Gimme", DISPATCH_METHOD, {platform::Variant(LONG{1})}), S_OK);
}

TEST(DiscoveryRun, TheNextRunCanStartFromTheEndOfTheLast) {
    LoopbackNets nets(2);
    handsetsim::HandsetSimulator handset(nets.config(1, "00:01:3e:00:00:01"));
    Client client;
    std::vector<HRESULT> restarts;
    client.sink().onEvent = [&](const Event& e) {
        // Called from within the end event, so the run must already count as over when that event
        // fires; otherwise the restart would be refused. The limit of three restarts ends the
        // chain.
        if (e.id == dispid::OnFinished && restarts.size() < 3) restarts.push_back(client->Gimme(0));
    };
    ASSERT_EQ(client->Gimme(0), S_OK);
    // The first run and its three restarts make four ends. At about three seconds each this takes
    // some twelve seconds, well inside the default limit of thirty.
    ASSERT_TRUE(pumpUntil([&] { return client.sink().count(dispid::OnFinished) == 4; }));
    EXPECT_EQ(restarts, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
    EXPECT_EQ(client.sink().found().size(), 4u) << "each run reports the handset again";
}

TEST(DiscoveryRun, ReleaseDuringARunReturnsPromptlyAndFiresNothing) {
    LoopbackNets nets;
    handsetsim::HandsetSimulator handset(nets.config(1, "00:01:3e:00:00:01"));
    Client client;
    ASSERT_EQ(client->Gimme(0), S_OK);
    // Waiting for the first handset makes sure that the run is under way, with rounds still to
    // come, when the object is let go.
    ASSERT_TRUE(pumpUntil([&] { return !client.sink().found().empty(); }));
    // Taken before the release and compared after more pumping, so an event fired during the
    // release is caught as well.
    const std::size_t before = client.sink().events.size();
    const auto start = std::chrono::steady_clock::now();
    client.release();
    // Less than one round, so the release has to interrupt the wait in progress and not sit it
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    pumpFor(300ms);
    EXPECT_EQ(client.sink().events.size(), before);
}

// The engine alone: a run that cannot get its thread fails and can be
// started again once threads can be made.
struct CountingSink : DiscoverySink {
    void deviceFound(const std::string&) override {}
    void finished() override { ++ends; }
    void error(LONG) override { ++ends; }
    // Atomic because the engine may report the end from its own thread while the test reads the
    // count.
    std::atomic<int> ends{0};
};

TEST(DiscoveryEngine, AStopRightAfterTheStartEndsTheRunAtOnce) {
    LoopbackNets nets(2);
    CountingSink sink;
    Discovery engine(sink);
    // Repeated because the stop races with the new thread's first wait, and because every stop has
    // to leave the engine ready for another start.
    for (int i = 0; i < 3; ++i) {
        engine.start();
        const auto start = std::chrono::steady_clock::now();
        engine.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the stop is not lost before the first wait";
        EXPECT_FALSE(engine.isRunning());
        // Read without any waiting: the end must have been reported, once per run, by the time
        // stop() returns.
        EXPECT_EQ(sink.ends, i + 1);
    }
}

TEST(DiscoveryEngine, ARunWhoseThreadCannotStartFailsAndClearsItsFlag) {
    // Stacks of ended threads are kept for new ones: only a process that
    // has run no other test leaves the start no room.
    NV_TEST_IN_OWN_PROCESS();
    // Comes after the switch to a process of its own and before any limit is set.
    if (RUNNING_ON_SANITIZER) GTEST_SKIP() << "an address-space limit does not work with the sanitizers' shadow memory";
    platform::ScopedAdapterList none({});
    CountingSink sink;
    Discovery engine(sink);
    bool threw = false;
    {
        // The limit lasts for this block only, so the second start below has room for its thread
        // again.
        testsupport::NoRoomForAThread noRoom;
        // Without this check a limit that could not be set would look like an engine that ignores
        // the failure.
        ASSERT_TRUE(noRoom.limited());
        try {
            engine.start();
        } catch (const std::exception&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    // A flag left set by the failed start would make the engine refuse or ignore every later one.
    EXPECT_FALSE(engine.isRunning());
    EXPECT_NO_THROW(engine.start());
    EXPECT_TRUE(engine.isRunning());
    engine.stop();
    // Just the second run reported an end; the start that threw told its caller by the exception
    // and the sink nothing.
    EXPECT_EQ(sink.ends, 1);
    EXPECT_FALSE(engine.isRunning());
}

}  // namespace
