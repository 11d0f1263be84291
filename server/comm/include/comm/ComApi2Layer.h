// Switches the terminal adapter into its API2 pipe mode and from then on
// exchanges binary messages in API2 frames (see Api2Frame.h). It sends data
// frames and receives data frames and acknowledgements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "comm/Abortable.h"
#include "comm/ByteBuffer.h"
#include "comm/ComApi.h"
#include "comm/ComPipeLayer.h"
#include "comm/SerialTimings.h"

namespace comm {

class ComApi2LayerImpl : public Abortable {
public:
    explicit ComApi2LayerImpl(std::unique_ptr<ComPipeLayer> pipe);
    ~ComApi2LayerImpl() override;

    void abort() override;
    void SendApi2Message(const ByteBuffer& data);
    // Not for two threads at once: one reader (the distributor's thread).
    [[nodiscard]] bool ReceiveApi2Message(ByteBuffer& data, int seconds);
    std::uint8_t readByte(int seconds);
    void ClearInputQueue();

private:
    void switchToPipeMode();

    ReadWriteLock layerLock_;
    std::unique_ptr<ComPipeLayer> pipe_;
    SerialTimings timings_;
    std::optional<std::uint8_t> resume_;  // a frame start met while skipping garbage
};

class ComApi2Layer : public Abortable {
public:
    // Takes the pipe over; a failure releases it and the port below.
    explicit ComApi2Layer(std::unique_ptr<ComPipeLayer> pipe);
    ~ComApi2Layer() override;

    void abort() override;
    void SendApi2Message(const ByteBuffer& data) { impl_->SendApi2Message(data); }
    // The next frame: for an acknowledgement ack is true and the data the
    // single byte 0x05. Each byte is awaited at most the seconds, 0 without
    // limit.
    void ReceiveApi2Message(bool& ack, ByteBuffer& data, int seconds) { ack = impl_->ReceiveApi2Message(data, seconds); }

private:
    std::unique_ptr<ComApi2LayerImpl> impl_;
};

}  // namespace comm
