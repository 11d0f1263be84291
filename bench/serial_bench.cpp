/*
 * Times four things: encoding and decoding one link frame in memory, and exchanges of a request
 * and its answer with a simulated phone. The exchanges run once through the stack of comm layers
 * and once with bare read and write on the same kind of line, so their difference is the cost of
 * the stack. Both send one request at a time and take its answer before the next, and both count
 * kRequests per pass, so their items per second compare directly.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <vector>

#include "comm/Api2Frame.h"
#include "comm/ComLocalModeLayer.h"
#include "phonesim/PhoneSimulator.h"
#include "platform/serial.h"

namespace Api2Frame = comm::Api2Frame;
using comm::ByteBuffer;
using comm::ByteBufferWriter;
using comm::ComApi2Layer;
using comm::ComLocalModeLayer;
using comm::ComPipeLayer;
using comm::ParitySelector;
using comm::ScopedSerialTimings;
using comm::SerialPort;
using comm::SerialTimings;
using comm::StopBitSelector;

namespace {

using Bytes = std::vector<std::uint8_t>;

ByteBuffer fromBytes(const Bytes& bytes) {
    ByteBuffer buffer(static_cast<std::int32_t>(bytes.size()));
    ByteBufferWriter(buffer).putBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return buffer;
}

// A typical link message: a write frame of an entry, with a DLE in it.
const Bytes kMessage = [] {
    // Seven leading bytes and the letters a to w make 30 bytes; the 0x10 among the first seven is
    // the DLE.
    Bytes data{0x4C, 0xBD, 0x07, 0x85, 0x01, 0x10, 0x00};
    for (int i = 0; i < 23; ++i) data.push_back(static_cast<std::uint8_t>('a' + i));
    return data;
}();

void Api2FramesEncoded(benchmark::State& state) {
    const ByteBuffer data = fromBytes(kMessage);
    for (auto _ : state) benchmark::DoNotOptimize(Api2Frame::encode(data));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Api2FramesEncoded);

void Api2FramesDecoded(benchmark::State& state) {
    // Encoded once before the loop, so that only decoding is timed.
    const ByteBuffer frame = Api2Frame::encode(fromBytes(kMessage));
    for (auto _ : state) {
        // The lambda hands out one byte per call and moves the position on, so each pass must
        // start again at 0 or it would read past the frame.
        std::int32_t at = 0;
        std::optional<std::uint8_t> resume;
        ByteBuffer data;
        Api2Frame::decode([&] { return frame.at(at++); }, data, resume);
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Api2FramesDecoded);

SerialTimings benchTimings() {
    SerialTimings t;
    t.portSetup = std::chrono::milliseconds(0);
    t.atLinePause = std::chrono::milliseconds(5);
    t.setPipePause = std::chrono::milliseconds(20);
    t.readerStopPause = std::chrono::milliseconds(0);
    t.closingPause = std::chrono::milliseconds(0);
    return t;
}

constexpr int kRequests = 1000;

// 1,000 open requests and their answers through the whole stack.
void LocalModeRoundTrips(benchmark::State& state) {
    // Declared before the phone and the layer, so the overrides are in force when the port is
    // opened and still there when the layer is destroyed.
    ScopedSerialTimings timings(benchTimings());
    platform::ScopedModemStatusSource lines(std::make_shared<platform::SettableModemStatus>());
    phonesim::PhoneSimulator phone;
    ComLocalModeLayer layer(std::make_unique<ComApi2Layer>(std::make_unique<ComPipeLayer>(
        std::make_unique<SerialPort>(phone.slavePath(), 19200, ParitySelector::None, 8, StopBitSelector::One), 0)));
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            layer.SendApplicationMessage(0x80, ByteBuffer());
            std::uint8_t code = 0;
            ByteBuffer payload;
            layer.ReceiveApplicationMessage(code, payload, 2);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(LocalModeRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes on the same kind of line, written and read by hand.
void PlainRoundTrips(benchmark::State& state) {
    phonesim::PhoneSimulator phone;
    const int fd = ::open(phone.slavePath().c_str(), O_RDWR | O_NOCTTY);
    // Raw mode stops echo, line buffering and the translation of CR and NL, which would hold back
    // or change the binary frames.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    auto send = [&](const std::string& text) {
        [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    };
    // Answers to these lines and to the frame below are not wanted: they get 50 ms to arrive and
    // are then flushed, or the first timed exchange would count them as its own.
    send("ATE0\r\nATQ1\r\nat%setpipe$a\r\n");
    for (const Bytes& frame : {phonesim::PhoneSimulator::encodeFrame({0x46, 0x01, 0x01, 0x40})}) {
        [[maybe_unused]] auto n = ::write(fd, frame.data(), frame.size());
    }
    ::usleep(50000);
    ::tcflush(fd, TCIFLUSH);
    const Bytes request = phonesim::PhoneSimulator::encodeFrame({0x4C, 0xBD, 0x07, 0x80});
    const std::size_t answerSize = phonesim::PhoneSimulator::encodeFrame({0x4C, 0xBD, 0x07, 0x80, 0x00}).size();
    std::uint8_t buffer[64];
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            [[maybe_unused]] auto n = ::write(fd, request.data(), request.size());
            std::size_t got = 0;
            // One read may return only part of an answer, so the lengths are added up until a
            // whole frame is in; the content is not compared.
            while (got < answerSize) {
                const ssize_t r = ::read(fd, buffer, sizeof buffer);
                if (r > 0) got += static_cast<std::size_t>(r);
            }
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(PlainRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
