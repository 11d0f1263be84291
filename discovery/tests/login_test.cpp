// Logins against simulated handsets on this process's own loopback network.
#include <unistd.h>

#include <thread>

#include "CDiscovery.h"
#include "LoginThread.h"
#include "LoopbackNets.h"
#include "SandrikSupport.h"
#include "comm/NetworkSettings.h"
#include "handsetsim/HandsetSimulator.h"
#include "platform/debug.h"
#include "testsupport/NoRoomForAThread.h"
#include "testsupport/OwnProcess.h"

using comm::BuildBinaryMessage;
using comm::ByteBuffer;
using comm::HandsetLogonConstant;
using comm::kDirectoryExchangeTask;
using comm::SafeBufferQueue;
using comm::TimeOutException;

using namespace sandrik;
using namespace sandriktest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kMac = "00:01:3e:00:00:01";
constexpr const char* kPin = "918273";

// GoogleTest builds this fixture anew for each test, so nets and client are not shared between
// tests. The handsets are locals of the test bodies and end before the fixture's members do.
class Login : public testing::Test {
protected:
    // Gives a fresh copy on each call, so a test can spoil its own settings before it builds the
    // simulator. With passwordActive set the handset demands the PIN. The e164 number is what
    // comes back as the user name at the log-on.
    handsetsim::HandsetConfig handsetConfig() {
        auto config = nets.config(1, kMac);
        config.e164 = "4711";
        config.passwordActive = true;
        config.pin = kPin;
        return config;
    }
    // Starts a login and waits for its one result.
    LONG login(const char* mac, const char* pin, std::chrono::milliseconds limit = 30s) {
        // The index of the result to come. In a test's third login two results are already there,
        // so before is 2, the wait ends at a size of 3 and logins()[2] is returned, not an older
        // result.
        const std::size_t before = client.sink().logins().size();
        // S_OK says only that the call was accepted. The outcome of the login arrives later as an
        // event at the sink, even for a login that fails.
        EXPECT_EQ(client->Login(platform::Bstr(mac).get(), platform::Bstr(pin).get(),
                                platform::Bstr(HandsetLogonConstant()).get(), kDirectoryExchangeTask),
                  S_OK);
        // On a timeout -1 stands in for the result, so the caller's comparison fails instead of
        // reading past the end of the list.
        if (!pumpUntil([&] { return client.sink().logins().size() > before; }, limit)) return -1;
        return client.sink().logins()[before];
    }
    // No further result arrives within the time.
    void expectQuietFor(std::chrono::milliseconds time) {
        // Counts events of every kind, not just login results, from the moment of this call on.
        // Events that came before it do not matter.
        const std::size_t before = client.sink().events.size();
        pumpFor(time);
        EXPECT_EQ(client.sink().events.size(), before) << "an event after the end";
    }
    // For tests that act while the login is still running. The ASSERT inside returns from this
    // helper only: the calling test goes on after a failure here.
    void startLogin(const char* mac = kMac) {
        ASSERT_EQ(client->Login(platform::Bstr(mac).get(), platform::Bstr(kPin).get(),
                                platform::Bstr(HandsetLogonConstant()).get(), kDirectoryExchangeTask),
                  S_OK);
    }

    // Declared before client and therefore destroyed after it, so the networks outlast the client
    // that uses them.
    LoopbackNets nets;
    Client client;
};

TEST_F(Login, TheRightPinLogsOnWithTheDigestTheHandsetExpects) {
    // Set up before the login, so that the two checks at the end cover the debug output of the
    // whole run: neither the PIN nor the digest made from it may show up there.
    platform::DebugCapture debug;
    handsetsim::HandsetSimulator handset(handsetConfig());
    EXPECT_EQ(login(kMac, kPin), LoginOK);
    // Md5Hex(Md5Hex("918273") + Md5Hex(constant)), computed apart from this code.
    const auto [user, password] = handset.lastLogon();
    EXPECT_EQ(user, "4711");
    // The digest expected below was computed with this constant. Should the constant change, this
    // line tells why the digest no longer fits.
    EXPECT_EQ(HandsetLogonConstant(), "Nv7Xq2Lp");
    EXPECT_EQ(password, "abf2ccc4ec405398927c3f3c2006f765");
    EXPECT_EQ(handset.counters().logons, 1);
    EXPECT_FALSE(debug.contains(kPin));
    EXPECT_FALSE(debug.contains(password));
}

TEST_F(Login, AMalformedFirstAnswerGivesWayToTheSoundOne) {
    auto config = handsetConfig();
    // The first answer to the search carries a name in place of an address. The login must pass
    // over it and keep listening, and the single log-on counted below shows that only one answer
    // was acted on.
    config.misbehave.firstAnswerAddress = "handset.invalid";
    handsetsim::HandsetSimulator handset(config);
    EXPECT_EQ(login(kMac, kPin), LoginOK);
    EXPECT_EQ(handset.counters().logons, 1);
}

TEST_F(Login, AHandsetWithoutPasswordGetsAnEmptyOneWhateverThePin) {
    auto config = handsetConfig();
    config.passwordActive = false;
    handsetsim::HandsetSimulator handset(config);
    // The PIN given differs from the configured one on purpose. The login succeeds only because
    // the handset asks for no password, and the empty password it received shows that no digest of
    // "0000" was sent.
    EXPECT_EQ(login(kMac, "0000"), LoginOK);
    EXPECT_EQ(handset.lastLogon().second, "");
}

// Follows the count of refusals for one MAC: 1, 2, then back to 0 with the success, then 1, 2, 3.
// Without the reset the login with "3333" would already be the third refusal and report the block.
TEST_F(Login, ThreeRefusalsBlockTheMacUntilASuccessResetsTheCount) {
    handsetsim::HandsetSimulator handset(handsetConfig());
    EXPECT_EQ(login(kMac, "1111"), LoginFailed);
    EXPECT_EQ(login(kMac, "2222"), LoginFailed);
    EXPECT_EQ(login(kMac, kPin), LoginOK);
    EXPECT_EQ(login(kMac, "3333"), LoginFailed) << "the success reset the count";
    EXPECT_EQ(login(kMac, "4444"), LoginFailed);
    // The third refusal in a row is itself reported as LoginServiceBlocked, not as LoginFailed
    // followed by a block at the next try.
    EXPECT_EQ(login(kMac, "5555"), LoginServiceBlocked);
    // Taken once the block is in place. Equal counters after the next login, which has the right
    // PIN, prove that it was turned down without asking the handset.
    const auto counters = handset.counters();
    EXPECT_EQ(login(kMac, kPin), LoginServiceBlocked);
    EXPECT_EQ(handset.counters().queries, counters.queries) << "a blocked MAC is not looked for";
    EXPECT_EQ(handset.counters().taskRequests, counters.taskRequests);
    // Another spelling of the MAC is counted apart, so the handset is
    // asked, and it has blocked itself after its three refusals.
    EXPECT_EQ(login("00:01:3E:00:00:01", kPin), LoginServiceBlocked);
    EXPECT_GT(handset.counters().queries, counters.queries);
    EXPECT_EQ(handset.counters().refusedLogons, counters.refusedLogons + 1);
}

// One answer of "blocked" is enough, with no count up to three. The second login gives the same
// result, but the unchanged number of queries shows that it comes from the client's own memory of
// the block.
TEST_F(Login, AHandsetThatSaysBlockedBlocksAtOnce) {
    auto config = handsetConfig();
    config.misbehave.blocked = true;
    handsetsim::HandsetSimulator handset(config);
    EXPECT_EQ(login(kMac, kPin), LoginServiceBlocked);
    const int queries = handset.counters().queries;
    EXPECT_EQ(login(kMac, kPin), LoginServiceBlocked);
    EXPECT_EQ(handset.counters().queries, queries);
}

TEST_F(Login, WhatEndsALoginBeforeTheLogOn) {
    struct Case {
        const char* what;
        std::function<void(handsetsim::HandsetConfig&)> change;
        LONG expected;
    };
    // The lambda below captures this by reference, so it has to live until the loop is done.
    const std::string unreachable = nets.unused();
    const Case cases[] = {
        {"absent", [](auto& c) { c.misbehave.silent = true; }, HandsetNotFound},
        {"service already registered", [](auto& c) { c.misbehave.refuseTask = 1; }, HandsetInUse},
        {"service unsupported", [](auto& c) { c.misbehave.refuseTask = 2; }, LoginUnknownError},
        {"service failed to start", [](auto& c) { c.misbehave.refuseTask = 3; }, LoginUnknownError},
        {"no adapter reaches it",
         [&](auto& c) {
             // The handset names an address that the client has no adapter for. It listens on the
             // broadcast address alone, because it could not bind the one it names but must still
             // hear the search.
             c.ip = unreachable;
             c.bindAddresses = {nets.broadcast()};
         },
         ProblemWithNetworkInterface},
        {"address is a name",
         [](auto& c) {
             // Keeps the real address for binding before the next line overwrites it. In the other
             // order the simulator would be told to bind "localhost".
             c.bindAddresses = {c.ip};
             c.ip = "localhost";
         },
         HandsetNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each pass, so that one case's change does not carry over to the next. The
        // simulator also ends with the pass, before the next one is built on the same addresses.
        auto config = handsetConfig();
        c.change(config);
        handsetsim::HandsetSimulator handset(config);
        EXPECT_EQ(login(kMac, kPin), c.expected);
        // Accepted and refused log-ons together must be zero: the login has to end before it sends
        // any credentials.
        EXPECT_EQ(handset.counters().logons + handset.counters().refusedLogons, 0);
    }
}

TEST_F(Login, ATroubledConversationEndsWithOneUnknownErrorAndNoRetry) {
    struct Case {
        const char* what;
        std::function<void(handsetsim::HandsetConfig&)> change;
    };
    // The last case fails on the client's side: the user name field has room for 39 characters and
    // a closing zero, so 40 bytes make BuildLogonPayload throw. That too must end as one ordinary
    // result.
    const Case cases[] = {
        {"silent after the hello", [](auto& c) { c.misbehave.ignoreHello = true; }},
        {"log-on result shorter than 2 bytes", [](auto& c) { c.misbehave.logonAnswerLength = 1; }},
        {"empty log-on result", [](auto& c) { c.misbehave.logonAnswerLength = 0; }},
        {"user name of 40 bytes", [](auto& c) { c.e164 = std::string(40, '7'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = handsetConfig();
        c.change(config);
        handsetsim::HandsetSimulator handset(config);
        EXPECT_EQ(login(kMac, kPin), LoginUnknownError);
        // Leaves time for a second result or a late retry to show up before the counters are read.
        expectQuietFor(1500ms);
        EXPECT_EQ(handset.counters().taskRequests, 1) << "the handset is not asked again";
        // isLoginRunning is asked of the implementing class. static_cast checks nothing, so this
        // holds only as long as the client's object really is a CDiscovery.
        EXPECT_FALSE(static_cast<CDiscovery*>(client.get())->isLoginRunning());
    }
}

// TCP keeps no message borders, so one message may arrive in pieces, or the last one together with
// the end of the connection. In the last case the refusal must still be read and reported as
// LoginFailed, not lost to the close and turned into LoginUnknownError.
TEST_F(Login, MessagesAreReadWholeWhateverTheTcpWrites) {
    struct Case {
        const char* what;
        std::function<void(handsetsim::HandsetConfig&)> change;
        const char* pin;
        LONG expected;
    };
    const Case cases[] = {
        {"hello answer in two writes", [](auto& c) { c.misbehave.splitHelloAnswer = 5; }, kPin, LoginOK},
        {"hello answer cut inside its payload", [](auto& c) { c.misbehave.splitHelloAnswer = 14; }, kPin, LoginOK},
        {"every message in writes of 3 bytes", [](auto& c) { c.misbehave.segmentSize = 3; }, kPin, LoginOK},
        {"refusal merged with the handset's close", [](auto& c) { c.misbehave.closeAfterRefusal = true; }, "0",
         LoginFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = handsetConfig();
        c.change(config);
        handsetsim::HandsetSimulator handset(config);
        EXPECT_EQ(login(kMac, c.pin), c.expected);
    }
}

TEST_F(Login, MissingArgumentsFailWithoutTraffic) {
    handsetsim::HandsetSimulator handset(handsetConfig());
    const platform::Bstr mac(kMac), pin(kPin), nonce(HandsetLogonConstant());
    EXPECT_EQ(client->Login(mac.get(), pin.get(), nullptr, 9), S_OK);
    EXPECT_EQ(client->Login(nullptr, pin.get(), nonce.get(), 9), S_OK);
    // Both calls returned S_OK, so their failures have to be awaited as events. Only then does a
    // query count of zero mean that neither login went looking for the handset.
    ASSERT_TRUE(pumpUntil([&] { return client.sink().logins().size() == 2; }));
    EXPECT_EQ(client.sink().logins(), (std::vector<LONG>{LoginFailed, LoginFailed}));
    EXPECT_EQ(handset.counters().queries, 0);
    // A missing PIN is the empty one.
    EXPECT_EQ(client->Login(mac.get(), nullptr, nonce.get(), 9), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return client.sink().logins().size() == 3; }));
    // Unlike a missing MAC or nonce, a missing PIN does not stop the login early. It reaches the
    // handset, whose refusal is counted below.
    EXPECT_EQ(client.sink().logins().back(), LoginFailed);
    EXPECT_EQ(handset.counters().refusedLogons, 1);
}

TEST_F(Login, ASecondLoginWhileOneRunsIsToldSoAndTheFirstGoesOn) {
    auto config = handsetConfig();
    config.misbehave.ignoreHello = true;  // the first login waits for its answer
    handsetsim::HandsetSimulator handset(config);
    startLogin();
    // Comes while the first login still waits for its hello answer. Its own result,
    // PreviousLoginWorking, therefore arrives first, and the first login ends later with the error
    // of its timeout.
    startLogin();
    ASSERT_TRUE(pumpUntil([&] { return !client.sink().logins().empty(); }));
    EXPECT_EQ(client.sink().logins().front(), PreviousLoginWorking);
    ASSERT_TRUE(pumpUntil([&] { return client.sink().logins().size() == 2; }));
    EXPECT_EQ(client.sink().logins().back(), LoginUnknownError);
}

TEST_F(Login, CancelReturnsPromptlyAndNothingOfTheLoginFollows) {
    struct Case {
        const char* what;
        std::function<void(handsetsim::HandsetConfig&)> change;
        // Tells from the handset's side that the login has come to the wait under test. A silent
        // handset shows nothing, so the first case relies on the short pause in the loop alone. A
        // service port other than 0 means that the task request was granted.
        std::function<bool(const handsetsim::HandsetSimulator&)> reached;
    };
    const Case cases[] = {
        {"while the handset is looked for", [](auto& c) { c.misbehave.silent = true; },
         [](const auto&) { return true; }},
        {"while the task request waits", [](auto& c) { c.misbehave.ignoreTaskRequests = 100; },
         [](const auto& h) { return h.counters().taskRequests > 0; }},
        {"while the hello answer is awaited", [](auto& c) { c.misbehave.ignoreHello = true; },
         [](const auto& h) { return h.servicePort() != 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = handsetConfig();
        c.change(config);
        handsetsim::HandsetSimulator handset(config);
        startLogin();
        ASSERT_TRUE(pumpUntil([&] { return c.reached(handset); }, 10s));
        // Gives the login time to settle into its wait, so that the cancel has to interrupt it.
        pumpFor(100ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client->LoginCancel(), S_OK);
        // The waits themselves last longer than this, so the cancel must break them off and not
        // sit them out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_FALSE(static_cast<CDiscovery*>(client.get())->isLoginRunning());
        expectQuietFor(1s);
    }
    // With nothing to stop, the cancel has to return almost at once, hence the much tighter limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->LoginCancel(), S_OK) << "with no login running";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(Login, ACancelAfterAnEndedLoginDoesNotHang) {
    handsetsim::HandsetSimulator handset(handsetConfig());
    EXPECT_EQ(login(kMac, kPin), LoginOK);
    auto config = handsetConfig();
    // handsetConfig() describes handset 1, so MAC, address and bind addresses all have to be
    // replaced for a second one to run beside it. The broadcast address is kept in the list so
    // that the search reaches it.
    config.mac = "00:01:3e:00:00:02";
    config.ip = nets.handset(2);
    config.bindAddresses = {config.ip, nets.broadcast()};
    config.misbehave.ignoreHello = true;
    handsetsim::HandsetSimulator silent(config);
    startLogin("00:01:3e:00:00:02");
    ASSERT_TRUE(pumpUntil([&] { return silent.servicePort() != 0; }, 10s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->LoginCancel(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    expectQuietFor(500ms);
    EXPECT_EQ(login(kMac, kPin), LoginOK) << "the next login runs";
}

TEST_F(Login, ReleaseDuringALoginReturnsPromptlyAndFiresNothing) {
    auto config = handsetConfig();
    config.misbehave.ignoreHello = true;
    handsetsim::HandsetSimulator handset(config);
    startLogin();
    ASSERT_TRUE(pumpUntil([&] { return handset.servicePort() != 0; }, 10s));
    const auto start = std::chrono::steady_clock::now();
    // Releases the client without a LoginCancel before it, so the release has to end the running
    // login by itself. The sink is still read afterwards to see that no event follows.
    client.release();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    expectQuietFor(500ms);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant and not an #if around the test body, so that the body is compiled in both kinds of
// build.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(Login, ALoginWhoseThreadCannotStartFailsAndTheNextOneRuns) {
    // Stacks of ended threads are kept for new ones: only a process that
    // has run no other test leaves the start no room.
    NV_TEST_IN_OWN_PROCESS();
    if (kSanitized) GTEST_SKIP() << "an address-space limit does not work with the sanitizers' shadow memory";
    handsetsim::HandsetSimulator handset(handsetConfig());
    HRESULT failed = S_OK;
    {
        // The shortage lasts for this block only. The login at the end of the test needs a thread
        // again.
        testsupport::NoRoomForAThread noRoom;
        ASSERT_TRUE(noRoom.limited());
        failed = client->Login(platform::Bstr(kMac).get(), platform::Bstr(kPin).get(),
                               platform::Bstr(HandsetLogonConstant()).get(), 9);
    }
    // A thread that cannot start is reported by the return value, unlike the failures that come as
    // events. The login must also not stay marked as running, or every later one would be turned
    // away.
    EXPECT_EQ(failed, SANDRIK_E_INTERNAL);
    EXPECT_FALSE(static_cast<CDiscovery*>(client.get())->isLoginRunning());
    EXPECT_EQ(login(kMac, kPin), LoginOK) << "not PreviousLoginWorking";
}

TEST(LoginJob, ThePinLeavesTheJobOnceTheThreadHasIt) {
    struct Poster : LoginPoster {
        void postLoginFinished(std::uint32_t, LONG) override {}
    } poster;
    LoginAttempts attempts;
    LoginJob job(1, {kMac, kPin, "nonce", 9}, attempts, poster);
    // Hands the PIN over once and empties the job's own copy, so it does not stay in memory for as
    // long as the job lives. A second call gets the empty string.
    EXPECT_EQ(job.takePin(), kPin);
    EXPECT_TRUE(job.arguments().pin.empty());
    EXPECT_EQ(job.takePin(), "");
}

// The stream reader alone, on a queue fed by hand.
TEST(LogonMessage, IsReadAcrossChunksAndLeavesTheNextMessageQueued) {
    SafeBufferQueue queue(1024);
    const ByteBuffer hello = BuildBinaryMessage(2, ByteBuffer(4));
    const ByteBuffer result = BuildBinaryMessage(8, ByteBuffer(2));
    // The first chunk ends 7 bytes into the hello. The second holds the rest of the hello and
    // directly behind it the whole result, so one chunk has parts of two messages.
    ByteBuffer first(7), second(hello.size() - 7 + result.size());
    first.copyFrom(hello, 7, 0, 0);
    second.copyFrom(hello, hello.size() - 7, 7, 0);
    // The last two arguments are the offsets in the source and in the target: the result is taken
    // from its start and put behind the remaining hello.size() - 7 bytes.
    second.copyFrom(result, result.size(), 0, hello.size() - 7);
    queue.push(first);
    queue.push(second);
    EXPECT_EQ(ReadLogonMessage(queue, 5).type, 2);
    // The first read had to open the second chunk to complete the hello. This one succeeds only if
    // the bytes behind the hello were left in the queue.
    const LogonMessage next = ReadLogonMessage(queue, 5);
    EXPECT_EQ(next.type, 8);
    EXPECT_EQ(next.payload.size(), 2);
    const auto start = std::chrono::steady_clock::now();
    // The queue is empty now, so the read has to wait out its limit of one second. The check for
    // 900ms leaves some slack for the clock.
    EXPECT_THROW(ReadLogonMessage(queue, 1), TimeOutException);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(LogonPayload, IsEightyBytesAndA39CharacterUserFits) {
    // Two fields of 40 bytes: the user name from 0, the password from 40. The 39 characters fill 0
    // to 38 and leave 39 for the closing zero; "abc" takes 40 to 42, and zeros follow up to 79.
    const ByteBuffer payload = BuildLogonPayload(std::string(39, 'u'), "abc");
    ASSERT_EQ(payload.size(), 80);
    EXPECT_EQ(payload.at(38), 'u');
    EXPECT_EQ(payload.at(39), 0);
    EXPECT_EQ(payload.at(40), 'a');
    EXPECT_EQ(payload.at(43), 0);
    EXPECT_EQ(payload.at(79), 0);
    // A 40th character would take the place of the closing zero, so it is refused and not cut off.
    EXPECT_THROW(BuildLogonPayload(std::string(40, 'u'), ""), std::length_error);
}

}  // namespace
