// A phone simulator on a pseudo-terminal, the serial stack's waits
// shortened, and the CTS line under the test's control.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/ByteBuffer.h"
#include "comm/SerialPort.h"
#include "comm/SerialTimings.h"
#include "phonesim/PhoneSimulator.h"
#include "platform/serial.h"

namespace serialtest {

using namespace std::chrono_literals;
using phonesim::Bytes;

// Pauses shrink to milliseconds, and the waits counted in whole seconds to one, so a test that
// sits out a missing answer loses about a second. The keep-alive test reads its 150 ms period from
// here.
inline comm::SerialTimings shortTimings() {
    comm::SerialTimings t;
    t.portSetup = 5ms;
    t.disconnectPause = 50ms;
    t.readerStopPause = 5ms;
    t.atLinePause = 20ms;
    t.setPipePause = 50ms;
    t.answerSeconds = 1;
    t.ackSeconds = 1;
    t.stateSeconds = 1;
    t.keepAlivePeriod = 150ms;
    t.closingPause = 20ms;
    return t;
}

inline Bytes contents(const comm::ByteBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.size()}; }

inline comm::ByteBuffer fromBytes(const Bytes& bytes) {
    comm::ByteBuffer buffer(static_cast<std::int32_t>(bytes.size()));
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SerialFixture : public ::testing::Test {
protected:
    explicit SerialFixture(phonesim::PhoneOptions options = {}) : phone_(std::make_unique<phonesim::PhoneSimulator>(options)) {}

    std::unique_ptr<comm::SerialPort> openPort() {
        return std::make_unique<comm::SerialPort>(phone_->slavePath(), 19200, comm::ParitySelector::None, 8,
                                                  comm::StopBitSelector::One);
    }

    void restartPhone(phonesim::PhoneOptions options) {
        // The old phone goes before the new one is built, so the two never exist together. A port
        // opened earlier still belongs to the old phone's terminal; openPort() asks for the path
        // again.
        phone_.reset();
        phone_ = std::make_unique<phonesim::PhoneSimulator>(std::move(options));
    }

    // Members are built in this order and destroyed in reverse: timings and modem lines are in
    // place before the phone starts, and stay until it has gone.
    comm::ScopedSerialTimings timings_{shortTimings()};
    std::shared_ptr<platform::SettableModemStatus> lines_ = std::make_shared<platform::SettableModemStatus>();
    platform::ScopedModemStatusSource linesInstalled_{lines_};
    std::unique_ptr<phonesim::PhoneSimulator> phone_;
};

// Polls a condition for up to the time.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is looked at only after the condition failed, so the condition is tried at
        // least once, and once more after the last sleep.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace serialtest
