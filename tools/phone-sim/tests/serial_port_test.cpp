/*
 * Tests the serial port and the background reader built on it, using a simulated phone behind a
 * pseudo-terminal and a CTS line that the tests can switch. A port reports its outcome as Done or
 * Disconnected, while an abort from another thread surfaces as an exception. AsyncStream reads the
 * port on its own thread and passes chunks and disconnections to its listeners, so the listeners
 * here guard their data with a mutex or an atomic. Port and listeners are declared before the
 * stream because it refers to both until it is destroyed. Note that port.reset() destroys the
 * port, while port->reset() readies it for use after an abort.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "SerialFixture.h"
#include "comm/AsyncStream.h"
#include "platform/debug.h"
#include "platform/msgbox.h"
#include "platform/registry.h"

using comm::AbortedException;
using comm::AsyncStream;
using comm::AsyncStreamListener;
using comm::ByteBuffer;
using comm::ParitySelector;
using comm::ScopedSerialTimings;
using comm::SerialPort;
using comm::SerialPortException;
using comm::StopBitSelector;
using comm::StreamResult;

namespace serialtest {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SerialPortTest : public SerialFixture {};

TEST(SerialPortName, PortNumbersAndSettingsLeadToDevices) {
    EXPECT_EQ(SerialPort::deviceName(9), "COM9");
    EXPECT_EQ(SerialPort::deviceName(10), "\\\\.\\COM10");
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 becomes ttyS2 and COM12 becomes
    // ttyS11. A device path is passed through unchanged.
    EXPECT_EQ(platform::serialDevicePath("COM3"), "/dev/ttyS2");
    EXPECT_EQ(platform::serialDevicePath("\\\\.\\COM12"), "/dev/ttyS11");
    EXPECT_EQ(platform::serialDevicePath("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(platform::serialDevicePath("COM"), "");
    EXPECT_EQ(platform::serialDevicePath("printer"), "");

    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\Platform\\Serial Ports", 0, nullptr, 0,
                              KEY_WRITE, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    const std::string device = "/dev/ttyUSB0";
    // The size of a REG_SZ value includes the terminating null: 12 characters plus 1 gives 13.
    ASSERT_EQ(RegSetValueExA(key, "COM12", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                             static_cast<DWORD>(device.size() + 1)),
              ERROR_SUCCESS);
    // The value is stored as plain COM12 but looked up by the prefixed name, so the prefix has to
    // be dropped before the lookup. The entry takes precedence over the computed /dev/ttyS11.
    EXPECT_EQ(platform::serialDevicePath(SerialPort::deviceName(12)), device);
    // Removes the mapping again, since it would otherwise redirect COM12 for whatever runs later
    // under the same user.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Platform");
}

// Run by hand, no test sets the lines: a pseudo-terminal, which has none,
// shows CTS while its other side is open.
TEST(SerialPortLines, APseudoTerminalShowsCtsWhileItsOtherSideIsOpen) {
    // This test has no fixture, so it shortens the timings itself, for the duration of its scope.
    ScopedSerialTimings timings(shortTimings());
    auto phone = std::make_unique<phonesim::PhoneSimulator>();
    SerialPort port(phone->slavePath(), 19200, ParitySelector::None, 8, StopBitSelector::One);
    const Bytes line = text("AT\r");
    std::uint32_t written = 0;
    EXPECT_EQ(port.write(line.data(), 3, written), StreamResult::Done);
    // The phone must have taken the line before it is destroyed below, since its record goes with
    // it.
    ASSERT_TRUE(eventually([&] { return phone->atLines() == std::vector<std::string>{"AT"}; }));
    // Closing the other side makes the port lose CTS, so the read and the write that follow report
    // a disconnection instead of waiting or throwing.
    phone.reset();
    std::uint8_t target[4];
    std::uint32_t read = 0;
    EXPECT_EQ(port.readData(target, sizeof target, read), StreamResult::Disconnected);
    EXPECT_EQ(port.write(line.data(), 3, written), StreamResult::Disconnected);
}

TEST_F(SerialPortTest, OpensTheDeviceWithItsLineParametersAndLatchesNoLineErrors) {
    // The inner handler checks the message and rethrows, so that the outer expectation can check
    // the type and also fails if nothing is thrown.
    EXPECT_THROW(
        {
            try {
                SerialPort("/dev/no-such-port", 19200, ParitySelector::None, 8, StopBitSelector::One);
            } catch (const SerialPortException& e) {
                EXPECT_STREQ(e.what(), "CreateFile - Can't open specified port");
                throw;
            }
        },
        SerialPortException);

    auto port = openPort();
    // A second opener is refused while the port is open.
    EXPECT_THROW(openPort(), SerialPortException);

    // Goes past SerialPort and asks for reading only, which shows that the exclusive hold lies on
    // the device and not just within the class.
    HANDLE probe = CreateFileA(phone_->slavePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
    port.reset();
    probe = CreateFileA(phone_->slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    DCB dcb{};
    // The probe changes nothing, so what it reads are the settings the closed port left on the
    // device: 19200 baud, 8 data bits, no parity, one stop bit.
    ASSERT_TRUE(GetCommState(probe, &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    CloseHandle(probe);

}

// A port that latched a framing or parity error would refuse every read and
// write until someone cleared the error, and no one does: the port's setup
// clears abort-on-error, whatever the device had, and leaves corruption to
// the frame checksum.
TEST_F(SerialPortTest, TheSetupClearsAbortOnErrorThatTheDeviceHad) {
    HANDLE handle = CreateFileA(phone_->slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(handle, &dcb));
    // Plants the flag through a separate handle, which is closed before the port is opened because
    // the device admits one opener at a time.
    dcb.fAbortOnError = 1;
    ASSERT_TRUE(SetCommState(handle, &dcb));
    CloseHandle(handle);

    // Opening is enough to run the setup; the port is closed at once so that the device can be
    // inspected again.
    openPort().reset();

    handle = CreateFileA(phone_->slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetCommState(handle, &dcb));
    EXPECT_EQ(dcb.fAbortOnError, 0u);
    // Parity checking stays on even though an error no longer aborts. Windows supports no mode
    // other than binary.
    EXPECT_EQ(dcb.fParity, 1u);
    EXPECT_EQ(dcb.fBinary, 1u);
    CloseHandle(handle);
}

TEST_F(SerialPortTest, WritesAndReadsWhileCtsIsPresentAndRefusesBothWhileItIsLow) {
    auto port = openPort();
    const Bytes hello = text("AT\r\n");
    std::uint32_t written = 0;
    ASSERT_EQ(port->write(hello.data(), 4, written), StreamResult::Done);
    EXPECT_EQ(written, 4u);
    ASSERT_TRUE(eventually([&] { return phone_->atLines() == std::vector<std::string>{"AT"}; }));

    lines_->setClearToSend(false);
    EXPECT_EQ(port->write(hello.data(), 4, written), StreamResult::Disconnected);
    std::uint8_t target[16];
    // Starts at a value no read into 16 bytes could give, so the zero checked below must have been
    // written by the call itself.
    std::uint32_t read = 99;
    EXPECT_EQ(port->readData(target, sizeof target, read), StreamResult::Disconnected);
    EXPECT_EQ(read, 0u);
    // Leaves time for a stray byte of the refused write to reach the phone before its input is
    // counted.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(phone_->rawInput().size(), 4u);  // nothing more was sent
}

TEST_F(SerialPortTest, AReadTakesAtMostItsCapacityAndTheNextTakesTheRest) {
    auto port = openPort();
    Bytes block(3000);
    // The bytes count up modulo 256, so a lost or swapped stretch shows in the final comparison.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    phone_->sendRaw(block);
    Bytes got;
    std::vector<std::uint8_t> target(1024);
    // At 1024 bytes a call, 3000 bytes need at least three reads, such as 1024, 1024 and 952.
    // There may be more, since a read may return with less than its capacity, so the loop counts
    // bytes and not calls.
    while (got.size() < block.size()) {
        std::uint32_t read = 0;
        ASSERT_EQ(port->readData(target.data(), 1024, read), StreamResult::Done);
        ASSERT_LE(read, 1024u);
        got.insert(got.end(), target.begin(), target.begin() + read);
    }
    EXPECT_EQ(got, block);
}

TEST_F(SerialPortTest, AnAbortFromAnotherThreadEndsAWaitingRead) {
    auto port = openPort();
    std::atomic<bool> ended{false};
    std::string what;
    std::thread reader([&] {
        std::uint8_t target[8];
        std::uint32_t read = 0;
        try {
            port->readData(target, sizeof target, read);
        } catch (const AbortedException& e) {
            what = e.what();
        }
        ended = true;
    });
    std::this_thread::sleep_for(50ms);
    // The read has neither data nor a limit, so it must still be waiting; this makes sure that the
    // abort below meets a read in progress.
    EXPECT_FALSE(ended);
    const auto start = std::chrono::steady_clock::now();
    port->abort();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // a poll step is 5 ms: not a wait for bytes
    EXPECT_EQ(what, "SerialPort::readData - aborted");
    // Calls the port's own reset and not the pointer's: the port stays open, and the read below
    // shows that it works again after the abort.
    port->reset();
    phone_->sendRaw({0x42});
    std::uint8_t target[8];
    std::uint32_t read = 0;
    EXPECT_EQ(port->readData(target, sizeof target, read), StreamResult::Done);
}

// Collects what a reader hands out.
struct Recorder : AsyncStreamListener {
    // Runs on the reader's thread. Bytes and chunk count change under one lock, so a test that has
    // seen the bytes through received() also sees the matching count.
    void onData(const ByteBuffer& chunk) override {
        std::lock_guard lock(mutex);
        const Bytes bytes = contents(chunk);
        data.insert(data.end(), bytes.begin(), bytes.end());
        ++chunks;
    }
    void onDisconnected() override {
        std::lock_guard lock(mutex);
        ++disconnections;
        noticeTimes.push_back(std::chrono::steady_clock::now());
    }
    // Returns a copy made under the lock, so the caller can compare it while the reader goes on
    // appending.
    Bytes received() {
        std::lock_guard lock(mutex);
        return data;
    }
    int disconnected() {
        std::lock_guard lock(mutex);
        return disconnections;
    }
    std::mutex mutex;
    Bytes data;
    int chunks = 0;
    int disconnections = 0;
    std::vector<std::chrono::steady_clock::time_point> noticeTimes;
};

struct Thrower : AsyncStreamListener {
    void onData(const ByteBuffer&) override {
        // Throws on the first call only, and counts before throwing, so a test can wait for the
        // failure and then see the next call succeed.
        if (++calls == 1) throw std::runtime_error("listener failed");
    }
    void onDisconnected() override {}
    std::atomic<int> calls{0};
};

TEST_F(SerialPortTest, TheReaderHandsEveryChunkToEveryListenerInOrder) {
    auto port = openPort();
    Recorder first, second, never;
    AsyncStream stream(*port, 1024);
    stream.addListener(&first);
    stream.addListener(&second);
    // Adding a listener twice must not double its data, and removing one that was never added must
    // do no harm.
    stream.addListener(&second);
    stream.removeListener(&never);
    phone_->sendRaw(Bytes(10, 0x0A));
    // Waiting here keeps the two blocks apart as two chunks. It watches the listener added last;
    // the later check of first has no wait of its own and relies on first having been served
    // before second.
    ASSERT_TRUE(eventually([&] { return second.received().size() == 10; }));
    phone_->sendRaw(Bytes(20, 0x14));
    ASSERT_TRUE(eventually([&] { return second.received().size() == 30; }));
    Bytes expected(10, 0x0A);
    expected.insert(expected.end(), 20, 0x14);
    EXPECT_EQ(first.received(), expected);
    EXPECT_EQ(second.received(), expected);
    // Two blocks make two chunks; had the second registration counted, there would be four.
    EXPECT_EQ(second.chunks, 2);
    stream.removeListener(&first);
    phone_->sendRaw({1});
    ASSERT_TRUE(eventually([&] { return second.received().size() == 31; }));
    EXPECT_EQ(first.received().size(), 30u);
}

TEST_F(SerialPortTest, WhileCtsIsLowTheListenersHearOfTheDisconnectionAfterEveryPause) {
    // CTS is low before the port is opened, which shows that opening does not depend on it and
    // that the reader starts out disconnected.
    lines_->setClearToSend(false);
    auto port = openPort();
    Recorder listener;
    {
        AsyncStream stream(*port, 1024);
        stream.addListener(&listener);
        // Four notices give at least three gaps to measure below.
        ASSERT_TRUE(eventually([&] { return listener.disconnected() >= 4; }));
    }
    std::lock_guard lock(listener.mutex);
    // Starts at 1 because a gap needs a predecessor. The 5 ms allowance absorbs timing jitter
    // between the pause and the recorded times.
    for (std::size_t i = 1; i < listener.noticeTimes.size(); ++i)
        EXPECT_GE(listener.noticeTimes[i] - listener.noticeTimes[i - 1], shortTimings().disconnectPause - 5ms);
    EXPECT_TRUE(listener.data.empty());
}

TEST_F(SerialPortTest, AFailingReadIsADisconnectionReportedOnce) {
    platform::MessageBoxCapture boxes;
    auto port = openPort();
    Recorder listener;
    AsyncStream stream(*port, 1024);
    stream.addListener(&listener);
    // The other side goes away while CTS still reads high, as when a USB
    // adapter is pulled out: every read fails.
    phone_.reset();
    // Waits for several notices, so that repeated failures have had their chance to raise further
    // boxes before these are counted.
    ASSERT_TRUE(eventually([&] { return listener.disconnected() >= 4; }));
    std::size_t readBoxes = 0;
    // Counts boxes whose text begins with the read error: listeners hear of the disconnection
    // again and again, but the user is told once.
    for (const auto& box : boxes.boxes())
        if (box.text.rfind("ReadFile - error ", 0) == 0) ++readBoxes;
    EXPECT_EQ(readBoxes, 1u);
}

TEST_F(SerialPortTest, AFailingListenerIsReportedWithoutBlockingTheReader) {
    platform::DebugCapture debug;  // no box capture: a worker's box must not wait for anyone
    auto port = openPort();
    Thrower thrower;
    Recorder recorder;
    AsyncStream stream(*port, 1024);
    stream.addListener(&thrower);
    phone_->sendRaw({1});
    ASSERT_TRUE(eventually([&] { return thrower.calls == 1; }));
    // Added after the first chunk has already failed, so it should receive just the second one.
    // Its arrival proves that the reader thread survived the exception.
    stream.addListener(&recorder);
    phone_->sendRaw({2});
    ASSERT_TRUE(eventually([&] { return recorder.received() == Bytes{2}; }));
    EXPECT_TRUE(debug.contains("listener failed"));
    EXPECT_TRUE(debug.contains("AsyncStream Thread run() Exception"));
}

TEST_F(SerialPortTest, DestroyingTheReaderWhileItWaitsReturnsAndCallsNoListener) {
    auto port = openPort();
    Recorder listener;
    // With 0 ms the stream may be destroyed before its thread has begun to read, with 30 ms while
    // it is waiting for bytes; both must end promptly.
    for (auto wait : {0ms, 30ms}) {
        const auto start = std::chrono::steady_clock::now();
        {
            AsyncStream stream(*port, 1024);
            stream.addListener(&listener);
            std::this_thread::sleep_for(wait);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, wait + 2s);
        // Readies the same open port for the next round's stream, as after an abort.
        port->reset();
    }
    // No stream is left to read this byte, so a listener call from now on would mean that a reader
    // had outlived its destructor.
    phone_->sendRaw({7});
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(listener.received().empty());
    EXPECT_EQ(listener.disconnected(), 0);
}

}  // namespace
}  // namespace serialtest
