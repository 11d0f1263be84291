// The first layer above the serial port: checks with an AT dialogue that
// the device is the expected terminal adapter, then offers block writes
// (each followed by the output delay), exact-count reads with a time-out,
// text lines and a flush of unread input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/Abortable.h"
#include "comm/AsyncStream.h"
#include "comm/ByteBuffer.h"
#include "comm/ComApi.h"
#include "comm/SafeBufferQueue.h"
#include "comm/SerialPort.h"
#include "comm/SerialTimings.h"

namespace comm {

// Queues what the port's reader receives. The first disconnection aborts
// the queue for good: reads that must wait end from then on.
class InputStreamHelper : public AsyncStreamListener, public Abortable {
public:
    explicit InputStreamHelper(SerialPort& port);
    ~InputStreamHelper() override;

    void onData(const ByteBuffer& chunk) override;
    void onDisconnected() override;
    void abort() override;

    SafeBufferQueue& queue() { return *queue_; }

private:
    SerialPort& port_;
    std::unique_ptr<SafeBufferQueue> queue_;
    std::unique_ptr<AsyncStream> stream_;
};

class OutputStreamHelper {
public:
    explicit OutputStreamHelper(SerialPort& port) : port_(port) {}
    void putData(const ByteBuffer& buffer);

private:
    SerialPort& port_;
};

class DataSuppplier : public Abortable {
public:
    DataSuppplier(std::unique_ptr<SerialPort> port, std::int32_t outputDelayMs);
    ~DataSuppplier() override;

    void abort() override;
    void putData(const ByteBuffer& buffer);
    SafeBufferQueue& input() { return input_->queue(); }

private:
    Mutex outputLock_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<InputStreamHelper> input_;
    std::unique_ptr<OutputStreamHelper> output_;
    std::int32_t outputDelayMs_;
};

class ComPipeLayerImpl : public Abortable {
public:
    ComPipeLayerImpl(std::unique_ptr<SerialPort> port, std::int32_t outputDelayMs);
    ~ComPipeLayerImpl() override;

    void abort() override;
    void putData(const ByteBuffer& buffer);
    void readData(ByteBuffer& target, std::int32_t count, int seconds);
    void writeLine(const std::string& text);
    void ClearInputQueue();

private:
    bool expectAnswer(const std::string& text, int seconds);

    ReadWriteLock layerLock_;
    std::unique_ptr<DataSuppplier> supplier_;
    SerialTimings timings_;
};

class ComPipeLayer : public Abortable {
public:
    // Takes the port over; a failure closes it.
    ComPipeLayer(std::unique_ptr<SerialPort> port, std::int32_t outputDelayMs);
    ~ComPipeLayer() override;

    void abort() override;
    void putData(const ByteBuffer& buffer) { impl_->putData(buffer); }
    // Exactly count bytes (at most 255); each wait for more input lasts at
    // most the seconds, 0 without limit.
    void readData(ByteBuffer& target, std::int32_t count, int seconds) { impl_->readData(target, count, seconds); }
    void writeLine(const std::string& text) { impl_->writeLine(text); }
    void ClearInputQueue() { impl_->ClearInputQueue(); }

private:
    std::unique_ptr<ComPipeLayerImpl> impl_;
};

}  // namespace comm
