/*
 * Runs the serial stack in local mode against a simulated phone and compares the frames the phone
 * recorded with the messages the caller sent and received. The layer enters local mode in its
 * constructor, so when makeLayer() returns, the activation and the state request are already on
 * record. Keep-alives then arrive on a timer between other frames, so tests that compare later
 * traffic filter them out. Echoes and the end of local mode happen apart from the calling thread,
 * and the tests wait for them with marker messages or by polling. Opening the port a second time
 * shows whether the layer has released it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "SerialFixture.h"
#include "comm/ComLocalModeLayer.h"

using comm::ByteBuffer;
using comm::ComApi2Layer;
using comm::ComLocalModeLayer;
using comm::ComPipeLayer;
using comm::SerialPortException;

namespace serialtest {
namespace {

// Turns an exception into its text so that tests can compare it; an empty result means the call
// went through.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Drops the arrival times and keeps the order.
std::vector<Bytes> dataOf(const std::vector<phonesim::ReceivedFrame>& frames) {
    std::vector<Bytes> result;
    for (const auto& f : frames) result.push_back(f.data);
    return result;
}

const Bytes kActivate{0x46, 0x01, 0x01, 0x40};
const Bytes kStateRequest{0x4C, 0xBD, 0x53};
const Bytes kKeepAlive{0x46, 0x03, 0x00};
const Bytes kDeactivate{0x46, 0x02, 0x00};

// A derived fixture hands its options through the constructor, because the base class builds the
// phone before any test body runs.
class LocalModeTest : public SerialFixture {
protected:
    LocalModeTest() = default;
    explicit LocalModeTest(phonesim::PhoneOptions options) : SerialFixture(std::move(options)) {}

    // Each layer owns the one below it, down to the port, so destroying the result closes the
    // port. The call blocks through the activation and the wait for the phone's state, and throws
    // if the activation is not acknowledged.
    std::unique_ptr<ComLocalModeLayer> makeLayer() {
        return std::make_unique<ComLocalModeLayer>(
            std::make_unique<ComApi2Layer>(std::make_unique<ComPipeLayer>(openPort(), 0)));
    }

    // The frames after local mode was entered and the address found.
    std::vector<Bytes> laterFrames() {
        auto all = dataOf(phone_->frames());
        // Needs a layer made before, and the activation and state request as the first two frames;
        // with fewer than two the range would be invalid.
        all.erase(all.begin(), all.begin() + 2);
        all.erase(std::remove(all.begin(), all.end(), kKeepAlive), all.end());
        return all;
    }

    bool portIsFree() {
        try {
            // The port made here is destroyed at the end of the statement, so the probe itself
            // does not keep it occupied.
            openPort();
            return true;
        } catch (const SerialPortException&) {
            return false;
        }
    }
};

TEST_F(LocalModeTest, EntersLocalModeFindsTheAddressAndCarriesRequestsAndAnswers) {
    auto layer = makeLayer();
    EXPECT_EQ(dataOf(phone_->frames()), (std::vector<Bytes>{kActivate, kStateRequest}));
    EXPECT_TRUE(phone_->inLocalMode());
    EXPECT_EQ(layer->addressFlag(), 0);

    layer->ClearInputQueue();
    // The request goes out as 4C BD 07 80: three leading bytes, then the code. The answer comes
    // back under the same code, with those bytes removed from the payload.
    layer->SendApplicationMessage(0x80, ByteBuffer());
    std::uint8_t code = 0;
    ByteBuffer payload;
    layer->ReceiveApplicationMessage(code, payload, 2);
    EXPECT_EQ(code, 0x80);
    EXPECT_EQ(contents(payload), Bytes{0});
    layer->SendApplicationMessage(0x83, ByteBuffer());
    layer->ReceiveApplicationMessage(code, payload, 2);
    EXPECT_EQ(code, 0x83);
    EXPECT_EQ(contents(payload), (Bytes{0, 0, 0}));
    EXPECT_EQ(laterFrames(), (std::vector<Bytes>{{0x4C, 0xBD, 0x07, 0x80}, {0x4C, 0xBD, 0x07, 0x83}}));
}

class SilentStateTest : public LocalModeTest {
protected:
    SilentStateTest() : LocalModeTest(options()) {}
    // Static, since it is called while the base class is not yet constructed.
    static phonesim::PhoneOptions options() {
        phonesim::PhoneOptions o;
        o.answerStateRequest = false;
        return o;
    }
};

TEST_F(SilentStateTest, APhoneThatDoesNotTellItsStateGetsRequestsWithTheAddressBitSet) {
    auto layer = makeLayer();
    // No state arrives within the one second of stateSeconds, and construction succeeds all the
    // same with this flag. It shows in the third byte of the next request: 0x07 with the top bit
    // set is 0x87.
    EXPECT_EQ(layer->addressFlag(), 0xFF);
    layer->SendApplicationMessage(0x83, ByteBuffer());
    ASSERT_TRUE(phone_->waitForFrame({0x4C, 0xBD, 0x87, 0x83}, 2s));
}

class EchoFirstTest : public LocalModeTest {
protected:
    EchoFirstTest() : LocalModeTest(options()) {}
    static phonesim::PhoneOptions options() {
        phonesim::PhoneOptions o;
        o.beforeStateIndication = Bytes{0x50, 0xBD, 0x45};
        return o;
    }
};

// The dispatcher must be able to echo (holding the layer lock exclusively)
// a message that comes before the state indication, while the constructor
// waits for that indication.
TEST_F(EchoFirstTest, AMessageBeforeTheStateIndicationIsEchoedAndTheAddressStillFound) {
    auto layer = makeLayer();
    EXPECT_EQ(layer->addressFlag(), 0);
    // The phone's message began with 0x50, so its echo comes back without a prefix.
    EXPECT_TRUE(phone_->waitForFrame({0xBD, 0x45}, 1s));
}

TEST_F(LocalModeTest, EchoesThePhonesMessagesAndQueuesTheAnswers) {
    auto layer = makeLayer();
    // An empty echo means that nothing may go back. In the short form the byte after 0xBD is 0x40
    // plus the code: 0x45 is code 5 and is echoed, 0x61 is code 33 and is not.
    const struct {
        Bytes sent;
        std::optional<Bytes> echo;
    } cases[] = {
        {{0x50, 0xBD, 0x45}, Bytes{0xBD, 0x45}},                    // 'P': no prefix, and an ack is awaited
        {{0xBD, 0x45}, Bytes{0x4C, 0xBD, 0x45}},                    // none: 'L'
        {{0x4C, 0xBD, 0x46, 0x01}, Bytes{0x4C, 0xBD, 0x46, 0x01}},  // 'L' stays
        {{0x50, 0xBD, 0x01, 0x22, 0x09}, Bytes{0xBD, 0x01, 0x22, 0x09}},  // long form
        {{0xBD, 0x61}, std::nullopt},                               // short code 33
        {{0xBD, 0x5F}, std::nullopt},                               // short code 31
        {{0xBD, 0x7E}, std::nullopt},                               // short code 62
        {{0xBD, 0x0B, 0x20}, std::nullopt},                         // long form, sub-address 011
    };
    for (const auto& c : cases) {
        // Frames of earlier rounds stay on record, so this round looks only at those from this
        // index on.
        const std::size_t before = phone_->frames().size();
        phone_->sendFrame(c.sent);
        // A marker answer behind it shows that the message was handled.
        phone_->sendFrame({0x4C, 0xBD, 0x07, 0x84, 0x01});
        std::uint8_t code = 0;
        ByteBuffer payload;
        layer->ReceiveApplicationMessage(code, payload, 2);
        // The marker must be the first message the caller gets: had the phone's own message been
        // queued too, it would have come out here instead.
        EXPECT_EQ(code, 0x84);
        // Frames keep their order on the line: an echo comes before this.
        const Bytes fence{0x4C, 0xBD, 0x07, 0x82};
        layer->SendApplicationMessage(0x82, ByteBuffer());
        auto fenceAt = [&](const std::vector<Bytes>& frames) {
            // The search starts at this round's first frame, as each earlier round left an
            // identical fence behind.
            return std::find(frames.begin() + static_cast<long>(before), frames.end(), fence);
        };
        ASSERT_TRUE(phone_->waitFor(
            [&](const std::vector<phonesim::ReceivedFrame>& frames) {
                const auto data = dataOf(frames);
                return fenceAt(data) != data.end();
            },
            2s));
        const std::vector<Bytes> all = dataOf(phone_->frames());
        // What lies between the start of the round and the fence is the echo, apart from
        // keep-alives that happened to fall in between.
        std::vector<Bytes> now(all.begin() + static_cast<long>(before), fenceAt(all));
        now.erase(std::remove(now.begin(), now.end(), kKeepAlive), now.end());
        if (c.echo)
            EXPECT_EQ(now, std::vector<Bytes>{*c.echo});
        else
            EXPECT_TRUE(now.empty());
    }
    phone_->sendFrame({0x4C, 0xBD, 0x07, 0x83, 0x00, 0x05, 0x00});
    phone_->sendFrame({0x4C, 0xBD, 0x4D, 0x02});  // a state indication goes to the caller too
    std::uint8_t code = 0;
    ByteBuffer payload;
    layer->ReceiveApplicationMessage(code, payload, 2);
    EXPECT_EQ(code, 0x83);
    EXPECT_EQ(contents(payload), (Bytes{0x00, 0x05, 0x00}));
    layer->ReceiveApplicationMessage(code, payload, 2);
    // The short form again: 0x4D less 0x40 is 13, and the remaining byte is the payload.
    EXPECT_EQ(code, 13);
    EXPECT_EQ(contents(payload), Bytes{0x02});
}

// A frame too short to be a message must not end local mode: it is dropped
// and the next message is handled as usual.
TEST_F(LocalModeTest, MalformedMessagesAreDroppedAndLocalModeGoesOn) {
    auto layer = makeLayer();
    // The list cuts a message off at each stage: nothing, a prefix alone, 0xBD alone, and 0x07 or
    // 0x87 without the code byte that must follow.
    for (const Bytes& malformed : {Bytes{}, Bytes{0x4C}, Bytes{0x50}, Bytes{0xBD}, Bytes{0xBD, 0x07},
                                   Bytes{0x4C, 0xBD, 0x87}}) {
        phone_->sendFrame(malformed);
        // A whole message right behind the bad one is the proof: if local mode had ended, the
        // receive would throw, and if the bad frame had been queued, the code would differ.
        phone_->sendFrame({0x4C, 0xBD, 0x07, 0x85, 0x00});
        std::uint8_t code = 0;
        ByteBuffer payload;
        EXPECT_NO_THROW(layer->ReceiveApplicationMessage(code, payload, 2)) << ::testing::PrintToString(malformed);
        EXPECT_EQ(code, 0x85);
    }
    EXPECT_NO_THROW(layer->SendApplicationMessage(0x82, ByteBuffer()));
    EXPECT_TRUE(phone_->waitForFrame({0x4C, 0xBD, 0x07, 0x82}, 1s));
}

TEST_F(LocalModeTest, ARestartNoticeIsAcknowledgedAndEndsLocalModeForGood) {
    auto layer = makeLayer();
    phone_->sendRestartNotice();
    ASSERT_TRUE(phone_->waitForFrame({0xBD, 0x4A}, 2s));
    // Local mode ends on another thread some time after the acknowledgement, so the send is
    // repeated until it fails with this text; the port is polled below for the same reason.
    ASSERT_TRUE(eventually([&] {
        return failureOf([&] { layer->SendApplicationMessage(0x83, ByteBuffer()); }) ==
               "SendApplicationMessage - lower layer not exists";
    }));
    EXPECT_TRUE(eventually([&] { return portIsFree(); }));
}

TEST_F(LocalModeTest, KeepAlivesGoOutOnePeriodApart) {
    const auto period = shortTimings().keepAlivePeriod;
    auto layer = makeLayer();
    ASSERT_TRUE(phone_->waitFor(
        [](const std::vector<phonesim::ReceivedFrame>& frames) {
            // Four keep-alives give four gaps, the first counted from the activation.
            return std::count_if(frames.begin(), frames.end(),
                                 [](const auto& f) { return f.data == kKeepAlive; }) >= 4;
        },
        3s));
    const auto frames = phone_->frames();
    std::vector<std::chrono::steady_clock::time_point> times{frames.front().at};  // the activation
    for (const auto& f : frames)
        if (f.data == kKeepAlive) times.push_back(f.at);
    // Counted from the activation, since a frame that reached the phone late
    // under load makes the gap to the next one look short.
    for (std::size_t i = 1; i < times.size(); ++i) {
        // The third keep-alive, for example, may come no earlier than 3 * 150 - 10 = 440 ms after
        // the activation.
        EXPECT_GE(times[i] - times[0], period * static_cast<int>(i) - 10ms);
        // The upper limit is loose, 1.5 s, to bear a busy machine.
        EXPECT_LT(times[i] - times[i - 1], period * 10);  // the keeper does not stall
    }
}

TEST_F(LocalModeTest, DestructionLeavesLocalModeAndClosesThePortWhileAReceiveWaits) {
    auto layer = makeLayer();
    std::string what;
    // The thread writes the text and the test reads it only after join(), so it needs no lock.
    std::thread receiver([&] { what = failureOf([&] {
                                   std::uint8_t code = 0;
                                   ByteBuffer payload;
                                   layer->ReceiveApplicationMessage(code, payload, 0);
                               }); });
    std::this_thread::sleep_for(50ms);
    // The order matters: abort() wakes the receive, join() waits until the thread has left the
    // layer, and only then is the layer destroyed.
    layer->abort();
    receiver.join();
    EXPECT_EQ(what, "SafeBufferQueueImpl aborted");
    layer.reset();
    // Being the last frame, the deactivation also shows that no keep-alive was sent after it.
    EXPECT_EQ(dataOf(phone_->frames()).back(), kDeactivate);
    EXPECT_FALSE(phone_->inLocalMode());
    EXPECT_TRUE(portIsFree());
}

TEST_F(LocalModeTest, DestructionEndsAReceiveThatWaitsOnAnotherThread) {
    auto layer = makeLayer();
    std::string what;
    // Set just before the receive is called, so the short sleep after it gives the thread time to
    // get into the wait.
    std::atomic<bool> waiting{false};
    std::thread receiver([&] {
        waiting = true;
        what = failureOf([&] {
            std::uint8_t code = 0;
            ByteBuffer payload;
            layer->ReceiveApplicationMessage(code, payload, 0);
        });
    });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    std::this_thread::sleep_for(30ms);
    // The owner aborts before it destroys, as the receiver still uses the
    // layer; the destruction then sends its deactivation.
    layer->abort();
    receiver.join();
    const auto start = std::chrono::steady_clock::now();
    layer.reset();
    // With the receiver already gone, the destruction must not hang on a wait of its own.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(phone_->waitForFrame(kDeactivate, 1s));
}

TEST_F(LocalModeTest, ALostLineEndsLocalModeAndEveryLaterCallFails) {
    auto layer = makeLayer();
    std::string what;
    std::thread receiver([&] { what = failureOf([&] {
                                   std::uint8_t code = 0;
                                   ByteBuffer payload;
                                   layer->ReceiveApplicationMessage(code, payload, 1);
                               }); });
    std::this_thread::sleep_for(50ms);
    // Dropping CTS stands for the lost line. The waiting receive is not told of it and runs into
    // its own limit of one second, hence the plain "Time out".
    lines_->setClearToSend(false);
    receiver.join();
    EXPECT_EQ(what, "Time out");
    ASSERT_TRUE(eventually([&] {
        return failureOf([&] { layer->SendApplicationMessage(0x83, ByteBuffer()); }) ==
               "SendApplicationMessage - lower layer not exists";
    }));
    // A line that comes back must not revive the layer: after a pause the send still fails in the
    // same way, and the port has been released.
    lines_->setClearToSend(true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(failureOf([&] { layer->SendApplicationMessage(0x83, ByteBuffer()); }),
              "SendApplicationMessage - lower layer not exists");
    EXPECT_TRUE(portIsFree());
}

class NoAckTest : public LocalModeTest {
protected:
    NoAckTest() : LocalModeTest(options()) {}
    static phonesim::PhoneOptions options() {
        phonesim::PhoneOptions o;
        o.acknowledge = false;
        return o;
    }
};

TEST_F(NoAckTest, AnUnacknowledgedActivationFailsAndReleasesThePort) {
    // The constructor throws after the one second of ackSeconds, so there is no layer left to
    // destroy; the port must be closed while the exception unwinds.
    EXPECT_EQ(failureOf([&] { makeLayer(); }), "Could not place device in localmode");
    EXPECT_TRUE(portIsFree());
}

}  // namespace
}  // namespace serialtest
