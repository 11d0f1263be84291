// The top of the serial stack: puts the phone into its local command mode,
// keeps it there with a periodic keep-alive, and carries the application
// messages of the phone-book link. A dispatcher thread reads every message,
// echoes the phone's own ones, handles its restart notice and queues the
// answers for the caller. When local mode ends (restart, lost line,
// destruction) the whole stack below is released, down to the port, and
// every later call reports that the lower layer no longer exists.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/Abortable.h"
#include "comm/ApplicationMessage.h"
#include "comm/ByteBuffer.h"
#include "comm/ComApi.h"
#include "comm/ComApi2Layer.h"
#include "comm/MessageDistributor.h"
#include "comm/SafeBufferQueue.h"
#include "comm/SerialTimings.h"
#include "comm/ThreadPrimitives.h"

namespace comm {

class ComLocalModeLayerImpl;

// Sends a keep-alive one period after another while local mode is active.
class AliveKeeper {
public:
    AliveKeeper(ComLocalModeLayerImpl& layer, std::chrono::milliseconds period, std::chrono::milliseconds closingPause);
    ~AliveKeeper();
    AliveKeeper(const AliveKeeper&) = delete;
    AliveKeeper& operator=(const AliveKeeper&) = delete;

private:
    void run();
    bool isRunning() const;

    ComLocalModeLayerImpl& layer_;
    bool stopped_ = false;
    bool running_ = true;
    mutable Mutex lock_;
    Condition condition_;
    std::chrono::milliseconds period_;
    std::chrono::milliseconds closingPause_;
    AbortableGroup sleeps_;
    std::unique_ptr<Thread> thread_;  // last: it starts when all else stands
};

class ComLocalModeLayerImpl : public Abortable {
public:
    explicit ComLocalModeLayerImpl(std::unique_ptr<ComApi2Layer> layer);
    ~ComLocalModeLayerImpl() override;

    void abort() override;

    void SendApplicationMessage(std::uint8_t code, const ByteBuffer& payload);
    void ReceiveApplicationMessage(std::uint8_t& code, ByteBuffer& payload, int seconds);
    void ClearInputQueue() { incoming_.clear(); }
    void keepAlive();
    std::uint8_t addressFlag() const { return addressFlag_; }

private:
    enum class StartResult { None, Succeeded, Failed };

    void runDispatcher();
    void failStart();
    void dispatchNext();
    void handleMessage(const ApplicationMessage& message);
    void handlePhoneRestart(const ApplicationMessage& notice);
    void echo(const ApplicationMessage& message);
    void ActivateLocalCommandMode(std::uint16_t seconds);
    void DeactivateLocalCommandMode();
    void FindPhoneAddress();
    void endLocalMode();
    void shutDown();
    bool isRunning() const;

    ReadWriteLock layerLock_;
    std::unique_ptr<MessageDistributor> distributor_;
    SafeBufferQueue incoming_;
    std::uint8_t addressFlag_ = 0;
    bool stopped_ = false;
    bool running_ = false;
    mutable Mutex stateLock_;
    Condition stopCondition_;
    Condition startCondition_;
    StartResult startResult_ = StartResult::None;
    SerialTimings timings_;
    std::unique_ptr<AliveKeeper> keeper_;
    std::unique_ptr<Thread> dispatcher_;
};

class ComLocalModeLayer : public Abortable {
public:
    // Takes the frame layer over; a failure releases everything below.
    explicit ComLocalModeLayer(std::unique_ptr<ComApi2Layer> layer);
    ~ComLocalModeLayer() override;

    void abort() override;
    // A request; waits for nothing.
    void SendApplicationMessage(std::uint8_t code, const ByteBuffer& payload) {
        impl_->SendApplicationMessage(code, payload);
    }
    // The next answer; 0 seconds waits without limit.
    void ReceiveApplicationMessage(std::uint8_t& code, ByteBuffer& payload, int seconds) {
        impl_->ReceiveApplicationMessage(code, payload, seconds);
    }
    // Drops answers nobody took, so that a late one is not taken for the
    // answer of the next request.
    void ClearInputQueue() { impl_->ClearInputQueue(); }
    // 0, or 0xFF when the phone did not tell its state.
    std::uint8_t addressFlag() const { return impl_->addressFlag(); }

private:
    std::unique_ptr<ComLocalModeLayerImpl> impl_;
};

}  // namespace comm
