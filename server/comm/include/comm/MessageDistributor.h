// Owns the API2 frame layer, reads it without pause on a thread of its own
// and sorts what arrives into a message queue and an acknowledgement queue,
// which callers on any thread wait on. When the input is cancelled (the
// line went down) it releases the whole stack below for good: every later
// call reports that the lower layer no longer exists.
#pragma once

#include <memory>

#include "comm/Abortable.h"
#include "comm/ByteBuffer.h"
#include "comm/ComApi.h"
#include "comm/ComApi2Layer.h"
#include "comm/SafeBufferQueue.h"
#include "comm/SerialTimings.h"
#include "comm/ThreadPrimitives.h"

namespace comm {

class MessageDistributor : public Abortable {
public:
    explicit MessageDistributor(std::unique_ptr<ComApi2Layer> layer);
    ~MessageDistributor() override;

    void abort() override;
    void reset() override;

    void SendApi2Message(const ByteBuffer& data);
    // The next data frame; 0 seconds waits without limit.
    void ReceiveApi2Message(ByteBuffer& data, int seconds);
    // Waits for the next acknowledgement and drops it.
    void ReceiveApi2Ack(int seconds);

private:
    void run();
    bool isRunning() const;
    void receiveOne();
    void releaseLowerLayer();

    ReadWriteLock layerLock_;
    std::unique_ptr<ComApi2Layer> layer_;
    SafeBufferQueue messages_;
    SafeBufferQueue acks_;
    bool stopped_ = false;
    bool running_ = true;
    mutable Mutex stateLock_;
    Condition stateCondition_;
    SerialTimings timings_;
    std::unique_ptr<Thread> thread_;  // last: it starts when all else stands
};

}  // namespace comm
