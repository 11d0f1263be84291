/*
 * Talks to a peer over a serial port and lets a layer come into being only after the peer has
 * named itself in an AT command exchange. Received chunks go from the AsyncStream listener into a
 * queue, and readData takes them from there. Outgoing buffers go straight to the port in the
 * caller's thread, one at a time. An abort runs down from layer to supplier to input queue, and a
 * disconnect ends at the same queue.
 */
#include "comm/ComPipeLayer.h"

#include <thread>

namespace comm {

namespace {

constexpr std::int32_t kQueueBuffer = 1024;
constexpr std::uint16_t kReadBuffer = 1024;
constexpr const char* kIdentification = "StdTA-API2";
constexpr const char* kMissingSupplier = "ComApi2LayerImpl::SendApi2Message: Lower layer not exists";

}  // namespace

InputStreamHelper::InputStreamHelper(SerialPort& port)
    : port_(port), queue_(std::make_unique<SafeBufferQueue>(kQueueBuffer)) {
    // The queue must exist before the listener is added, because onData pushes into it as soon as
    // a chunk arrives.
    stream_ = std::make_unique<AsyncStream>(port_, kReadBuffer);
    stream_->addListener(this);
}

InputStreamHelper::~InputStreamHelper() {
    // Teardown reverses the construction: no more callbacks, then no stream, and only then no
    // queue, since onData and onDisconnected both use the queue.
    stream_->removeListener(this);
    stream_.reset();
    queue_.reset();
}

void InputStreamHelper::onData(const ByteBuffer& chunk) { queue_->push(chunk); }

void InputStreamHelper::onDisconnected() { abort(); }

void InputStreamHelper::abort() {
    Abortable::abort();
    queue_->abort();
}

// The port may take fewer bytes than offered, so the loop goes on from where the last write
// stopped. With 10 bytes and a first write of 4, the second offers 6 from offset 4. Any result but
// Done throws, and part of the buffer may then already be sent.
void OutputStreamHelper::putData(const ByteBuffer& buffer) {
    std::uint32_t written = 0;
    const auto size = static_cast<std::uint32_t>(buffer.size());
    while (written < size) {
        std::uint32_t count = 0;
        if (port_.write(buffer.data() + written, size - written, count) != StreamResult::Done)
            throw ComApiException("OutputStreamHelper::putData: connection disconnected");
        written += count;
    }
}

DataSuppplier::DataSuppplier(std::unique_ptr<SerialPort> port, std::int32_t outputDelayMs)
    : port_(std::move(port)), outputDelayMs_(outputDelayMs) {
    // The helpers below bind to *port_, so a null port has to be refused first.
    if (!port_) throw ComApiException("DataSuppplier: Stream object not exists");
    input_ = std::make_unique<InputStreamHelper>(*port_);
    output_ = std::make_unique<OutputStreamHelper>(*port_);
}

// The reader goes first, so that no chunk arrives while the rest goes.
DataSuppplier::~DataSuppplier() {
    input_.reset();
    output_.reset();
    port_.reset();
}

void DataSuppplier::abort() {
    Abortable::abort();
    input_->abort();
}

void DataSuppplier::putData(const ByteBuffer& buffer) {
    Mutex::scoped_lock lock(outputLock_);
    output_->putData(buffer);
    // The pause is taken with outputLock_ still held, so it also keeps the next writer waiting and
    // spaces out buffers from different threads.
    if (outputDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(outputDelayMs_));
}

ComPipeLayerImpl::ComPipeLayerImpl(std::unique_ptr<SerialPort> port, std::int32_t outputDelayMs)
    : supplier_(std::make_unique<DataSuppplier>(std::move(port), outputDelayMs)), timings_(serialTimings()) {
    // writeLine and ClearInputQueue take layerLock_ again further down, so the lock has to allow
    // nested holds by one thread.
    SharedHold hold(layerLock_);
    writeLine("ATE0");
    std::this_thread::sleep_for(timings_.atLinePause);
    writeLine("ATQ1");
    std::this_thread::sleep_for(timings_.atLinePause);
    // Drops the echo and result codes that came before ATE0 and ATQ1 took effect, so that the
    // reads below start with the reply to ATI1.
    ClearInputQueue();
    writeLine("ATI1");
    std::this_thread::sleep_for(timings_.atLinePause);
    if (!expectAnswer(kIdentification, timings_.answerSeconds))
        throw ComApiException("Incorrect answer from peer - should be [StdTA-API2]");
    ClearInputQueue();
}

ComPipeLayerImpl::~ComPipeLayerImpl() = default;

// Bytes before the answer's first character (an echo, line ends) are
// skipped; from there on the answer must follow without a gap.
bool ComPipeLayerImpl::expectAnswer(const std::string& text, int seconds) {
    bool matched = false;
    ByteBuffer byte(1);
    for (char expected : text) {
        const auto want = static_cast<std::uint8_t>(expected);
        // Until the first match the loop reads on; afterwards each expected character gets exactly
        // one read. For CR, LF, "StdTA-API2" two bytes are skipped, while "SStd" fails at its
        // second S, as there is no restart.
        do {
            readData(byte, 1, seconds);
        } while (!matched && byte.at(0) != want);
        matched = true;
        if (byte.at(0) != want) return false;
    }
    return true;
}

void ComPipeLayerImpl::abort() {
    Abortable::abort();
    SharedHold hold(layerLock_);
    if (supplier_) supplier_->abort();
}

void ComPipeLayerImpl::putData(const ByteBuffer& buffer) {
    SharedHold hold(layerLock_);
    if (!supplier_) throw ComApiException(kMissingSupplier);
    supplier_->putData(buffer);
}

void ComPipeLayerImpl::readData(ByteBuffer& target, std::int32_t count, int seconds) {
    SharedHold hold(layerLock_);
    if (!supplier_) throw ComApiException(kMissingSupplier);
    // The target grows when too small but is not cut down, so a caller with a larger buffer must
    // go by count, not by its size.
    if (target.size() < count) target.resize(count);
    supplier_->input().read(target, count, seconds);
}

void ComPipeLayerImpl::writeLine(const std::string& text) {
    const std::string line = text + "\r\n";
    ByteBuffer buffer(static_cast<std::int32_t>(line.size()));
    ByteBufferWriter(buffer).putBytes(line.data(), static_cast<std::int32_t>(line.size()));
    putData(buffer);
}

void ComPipeLayerImpl::ClearInputQueue() {
    SharedHold hold(layerLock_);
    if (!supplier_) throw ComApiException("ComApi2LayerImpl::ClearInputQueue(): Lower layer not exists");
    supplier_->input().clear();
}

ComPipeLayer::ComPipeLayer(std::unique_ptr<SerialPort> port, std::int32_t outputDelayMs)
    : impl_(std::make_unique<ComPipeLayerImpl>(std::move(port), outputDelayMs)) {}

ComPipeLayer::~ComPipeLayer() = default;

void ComPipeLayer::abort() {
    Abortable::abort();
    impl_->abort();
}

}  // namespace comm
