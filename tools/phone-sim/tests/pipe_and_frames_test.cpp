/*
 * Tests the serial protocol stack, from the pipe through framing to message distribution, against
 * a simulated phone and a CTS line that the tests can switch. FrameLayerTest wraps a pipe in a
 * frame layer and DistributorTest wraps that in a distributor, so destroying the top object takes
 * the stack down and frees the port. Constructing a layer already runs its AT dialogue, so tests
 * of raw bytes first note how many have arrived. Receives without a time limit, requested with a
 * timeout of 0, run on a second thread and are ended by an abort, a CTS drop or destruction.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "SerialFixture.h"
#include "comm/ComApi2Layer.h"
#include "comm/ComPipeLayer.h"
#include "comm/MessageDistributor.h"
#include "platform/debug.h"

using comm::ByteBuffer;
using comm::ComApi2Layer;
using comm::ComPipeLayer;
using comm::MessageDistributor;

namespace serialtest {
namespace {

// Turns a thrown std::exception into its text, so that a test can compare the exact message in one
// expectation. Anything not derived from std::exception passes through, which in a helper thread
// would end the process.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class PipeTest : public SerialFixture {
protected:
    // The port is handed over to the pipe, so it can be opened again only after the pipe is
    // destroyed. The AT dialogue runs in the constructor, so a bad answer surfaces here as an
    // exception.
    std::unique_ptr<ComPipeLayer> makePipe(std::int32_t delay = 0) {
        return std::make_unique<ComPipeLayer>(openPort(), delay);
    }
};

TEST_F(PipeTest, TheAtDialogueIsExactlyThreeLinesAndTheAnswerIsChecked) {
    auto pipe = makePipe();
    EXPECT_EQ(phone_->rawInput(), text("ATE0\r\nATQ1\r\nATI1\r\n"));
    // The adapter's echo, OK and identification were all dropped.
    phone_->sendRaw({0x33});
    ByteBuffer byte(1);
    pipe->readData(byte, 1, 1);
    EXPECT_EQ(byte.at(0), 0x33);
}

TEST_F(PipeTest, JunkBeforeTheIdentificationIsSkipped) {
    phonesim::PhoneOptions options;
    options.beforeIdentity = "xy";
    restartPhone(options);
    EXPECT_NO_THROW(makePipe());
}

TEST_F(PipeTest, AWrongIdentificationOrSilenceFailsTheConstructionAndFreesThePort) {
    auto identity = [](const std::string& answer) {
        phonesim::PhoneOptions options;
        options.identity = answer;
        return options;
    };
    phonesim::PhoneOptions silent;
    silent.silent = true;
    // The two wrong answers each differ from the expected one in a single character, one at the
    // end and one in the middle, so comparing just the length or the beginning would not be
    // enough.
    const struct {
        phonesim::PhoneOptions options;
        std::string error;
    } cases[] = {
        {identity("StdTA-API3"), "Incorrect answer from peer - should be [StdTA-API2]"},
        {identity("StdTA-AXI2"), "Incorrect answer from peer - should be [StdTA-API2]"},
        {silent, "Time out"},
    };
    for (const auto& c : cases) {
        restartPhone(c.options);
        EXPECT_EQ(failureOf([&] { makePipe(); }), c.error);
        EXPECT_NO_THROW(openPort());  // the failed pipe closed its port
    }
}

TEST_F(PipeTest, LinesAndBlocksGoOutWholeEachFollowedByTheOutputDelay) {
    auto pipe = makePipe(120);
    const std::size_t before = phone_->rawInput().size();
    const auto start = std::chrono::steady_clock::now();
    pipe->writeLine("ATI1");
    pipe->putData(fromBytes({1, 2, 3}));
    // Two sends with a delay of 120 ms each take at least 240 ms. There is no upper bound, so a
    // slow machine cannot fail the check.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);
    // Nine bytes are due: four for ATI1, the CR and LF that writeLine appends, and the three from
    // putData, which adds nothing of its own.
    ASSERT_TRUE(eventually([&] { return phone_->rawInput().size() == before + 9; }));
    const Bytes raw = phone_->rawInput();
    EXPECT_EQ(Bytes(raw.begin() + static_cast<long>(before), raw.end()),
              (Bytes{0x41, 0x54, 0x49, 0x31, 0x0D, 0x0A, 1, 2, 3}));
}

TEST_F(PipeTest, ADropOfCtsEndsAWaitingReadForGood) {
    auto pipe = makePipe();
    std::string what;
    std::thread reader([&] { what = failureOf([&] {
                                 ByteBuffer byte(1);
                                 pipe->readData(byte, 1, 0);
                             }); });
    // Gives the reader time to enter its unlimited wait, so that the CTS drop meets a read in
    // progress.
    std::this_thread::sleep_for(50ms);
    lines_->setClearToSend(false);
    // The reader thread writes what, so it may be looked at only after the join.
    reader.join();
    EXPECT_EQ(what, "SafeBufferQueueImpl aborted");
    EXPECT_EQ(failureOf([&] { pipe->putData(fromBytes({1})); }),
              "OutputStreamHelper::putData: connection disconnected");

    // The end is permanent: even with CTS back and time to notice it, the next read fails with the
    // abort message instead of timing out.
    lines_->setClearToSend(true);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(failureOf([&] {
                  ByteBuffer byte(1);
                  pipe->readData(byte, 1, 1);
              }),
              "SafeBufferQueueImpl aborted");
}

TEST_F(PipeTest, AnAbortEndsAWaitingReadAndDestructionWhileReadingReturns) {
    auto pipe = makePipe();
    std::string what;
    std::thread reader([&] { what = failureOf([&] {
                                 ByteBuffer byte(1);
                                 pipe->readData(byte, 1, 0);
                             }); });
    std::this_thread::sleep_for(30ms);
    // The phone sends nothing and the read has no limit, so without the abort the join would never
    // return. The pipe must outlive the reader thread, hence its destruction at the end of the
    // test, after the join.
    pipe->abort();
    reader.join();
    EXPECT_EQ(what, "SafeBufferQueueImpl aborted");
}

// The port's reader waits for bytes the whole time; taking the layers down
// must stop it at once and close the port.
TEST_F(PipeTest, DestroyingTheLayersWhileTheirReaderWaitsReturnsAndClosesThePort) {
    for (int layers : {1, 2}) {
        auto pipe = makePipe();
        std::unique_ptr<ComApi2Layer> frames;
        if (layers == 2) frames = std::make_unique<ComApi2Layer>(std::move(pipe));
        std::this_thread::sleep_for(30ms);
        const auto start = std::chrono::steady_clock::now();
        // With two layers pipe is already null, having been moved into frames, and with one layer
        // frames is null. One of the two resets therefore does nothing, and the other destroys the
        // whole stack.
        pipe.reset();
        frames.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_NO_THROW(openPort());
    }
}

class FrameLayerTest : public SerialFixture {
protected:
    std::unique_ptr<ComApi2Layer> makeLayer() { return std::make_unique<ComApi2Layer>(std::make_unique<ComPipeLayer>(openPort(), 0)); }
};

TEST_F(FrameLayerTest, SwitchesToPipeModeAndSendsFramesAsTheyAreOnTheLine) {
    auto layer = makeLayer();
    // The pipe's constructor sends the first three lines and the frame layer's constructor adds
    // the last two, so the order shows that the adapter is identified before the mode is switched.
    EXPECT_EQ(phone_->atLines(), (std::vector<std::string>{"ATE0", "ATQ1", "ATI1", "atdlocaluse", "at%setpipe$a"}));
    EXPECT_TRUE(phone_->inPipeMode());
    const std::size_t before = phone_->rawInput().size();
    layer->SendApi2Message(fromBytes({0x46, 0x01, 0x01, 0x40}));
    layer->SendApi2Message(fromBytes({0x10}));
    ASSERT_TRUE(eventually([&] { return phone_->frames().size() == 2; }));
    const Bytes raw = phone_->rawInput();
    // A frame is 0x10 0x02, the payload with each 0x10 doubled, 0x10 0x03 and a checksum that
    // brings the sum of all bytes to zero modulo 256. The first frame adds up to 0xAD before its
    // checksum, and 0xAD + 0x53 = 0x100. In the second both copies of the doubled byte count: 0x45
    // + 0xBB = 0x100.
    EXPECT_EQ(Bytes(raw.begin() + static_cast<long>(before), raw.end()),
              (Bytes{0x10, 0x02, 0x46, 0x01, 0x01, 0x40, 0x10, 0x03, 0x53,  //
                     0x10, 0x02, 0x10, 0x10, 0x10, 0x03, 0xBB}));
}

TEST_F(FrameLayerTest, ReceivesFramesAndAcknowledgementsAndWaitsOnASilentLine) {
    auto layer = makeLayer();
    phone_->sendAck();
    // The payload itself holds 0x10 0x03, the pair that ends a frame, so it arrives whole only if
    // doubling is undone before the end is looked for.
    phone_->sendFrame({0x4C, 0xBD, 0x10, 0x03});
    bool ack = false;
    ByteBuffer data;
    layer->ReceiveApi2Message(ack, data, 1);
    EXPECT_TRUE(ack);
    EXPECT_EQ(contents(data), Bytes{0x05});
    // Reuses ack and data from the acknowledgement, so the call has to overwrite both: the flag
    // goes back to false and the old 0x05 must not remain.
    layer->ReceiveApi2Message(ack, data, 1);
    EXPECT_FALSE(ack);
    EXPECT_EQ(contents(data), (Bytes{0x4C, 0xBD, 0x10, 0x03}));

    EXPECT_EQ(failureOf([&] { layer->ReceiveApi2Message(ack, data, 1); }), "Time out");
    std::atomic<bool> ended{false};
    std::string what;
    std::thread receiver([&] {
        what = failureOf([&] { layer->ReceiveApi2Message(ack, data, 0); });
        ended = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ended);
    layer->abort();
    receiver.join();
    EXPECT_EQ(what, "SafeBufferQueueImpl aborted");
}

class DistributorTest : public FrameLayerTest {
protected:
    // Ownership is nested: the distributor owns the frame layer, which owns the pipe, which owns
    // the port.
    std::unique_ptr<MessageDistributor> makeDistributor() { return std::make_unique<MessageDistributor>(makeLayer()); }
};

TEST_F(DistributorTest, SortsMessagesAndAcknowledgementsIntoTheirQueues) {
    auto distributor = makeDistributor();
    phone_->sendFrame({1});
    phone_->sendAck();
    phone_->sendFrame({2, 2});
    // The acknowledgement arrived between the two messages but is fetched first, which works only
    // because each kind has its own queue.
    distributor->ReceiveApi2Ack(1);
    ByteBuffer data;
    distributor->ReceiveApi2Message(data, 0);
    EXPECT_EQ(contents(data), Bytes{1});
    distributor->ReceiveApi2Message(data, 0);
    EXPECT_EQ(contents(data), (Bytes{2, 2}));
    EXPECT_EQ(failureOf([&] { distributor->ReceiveApi2Ack(1); }), "Time out");
}

TEST_F(DistributorTest, ABrokenFrameIsLoggedAndTheNextGoodOneArrives) {
    // Declared before the distributor, so it is destroyed after it and captures whatever the
    // distributor's thread logs until its end.
    platform::DebugCapture debug;
    auto distributor = makeDistributor();
    Bytes bad = phonesim::PhoneSimulator::encodeFrame({0x46, 0x01, 0x01, 0x40});
    // Raises the checksum by one, from 0x53 to 0x54, leaving the framing intact so that the CRC
    // check alone rejects the frame.
    bad.back() = static_cast<std::uint8_t>(bad.back() + 1);
    phone_->sendRaw(bad);
    phone_->sendRaw(text("junk"));
    phone_->sendFrame({9});
    ByteBuffer data;
    distributor->ReceiveApi2Message(data, 0);
    EXPECT_EQ(contents(data), Bytes{9});
    EXPECT_TRUE(debug.contains("MessageDistributorThread - ComApiException Protocol error - Bad CRC"));
    EXPECT_TRUE(debug.contains("MessageDistributorThread - ComApiException Protocol error - should be: PrefixDLE value"));
    std::size_t errors = 0;
    for (const auto& piece : debug.pieces())
        if (piece.find("MessageDistributorThread") != std::string::npos) ++errors;
    // The four junk bytes cost one error together, not one each, which with the bad checksum makes
    // two.
    EXPECT_EQ(errors, 2u);
}

TEST_F(DistributorTest, ADisconnectionEndsWaitingReceivesAndCutsTheStackOff) {
    auto distributor = makeDistributor();
    std::string what;
    std::thread receiver([&] { what = failureOf([&] {
                                   ByteBuffer data;
                                   distributor->ReceiveApi2Message(data, 0);
                               }); });
    std::this_thread::sleep_for(50ms);
    lines_->setClearToSend(false);
    receiver.join();
    EXPECT_EQ(what, "SafeBufferQueueImpl aborted");
    // The waiting receive can end before the lower layers are gone, so the send is repeated until
    // it reports their absence. Other failures on the way merely count as not yet.
    ASSERT_TRUE(eventually([&] {
        return failureOf([&] { distributor->SendApi2Message(fromBytes({1})); }) ==
               "MessageDistributor::SendApi2Message - lower layer not exists";
    }));
    EXPECT_EQ(failureOf([&] { distributor->ReceiveApi2Ack(1); }),
              "MessageDistributor::ReceiveApi2Ack - lower layer not exists");
    EXPECT_NO_THROW(openPort());  // the port was closed with the stack
}

TEST_F(DistributorTest, DestructionWhileAReceiveWaitsEndsItAndReturns) {
    auto distributor = makeDistributor();
    // The thread uses a plain pointer because reset() changes the unique_ptr itself, which must
    // not be read from another thread at that moment.
    MessageDistributor* receiving = distributor.get();
    std::string what;
    std::thread receiver([&] { what = failureOf([&] {
                                   ByteBuffer data;
                                   receiving->ReceiveApi2Message(data, 0);
                               }); });
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    distributor.reset();
    receiver.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(what, "SafeBufferQueueImpl aborted");
}

}  // namespace
}  // namespace serialtest
