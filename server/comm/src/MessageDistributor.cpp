/*
 * A thread of its own pulls messages from the lower layer and sorts them into two queues,
 * acknowledgements and the rest, from which callers receive with their own time limits. Whoever
 * uses the layer holds layerLock_ shared; the thread takes it exclusively to destroy the layer
 * once its loop has ended, and later calls throw. The destructor clears running_, aborts layer and
 * queues, and only then sets stopped_.
 */
#include "comm/MessageDistributor.h"

#include <thread>

#include "comm/Logger.h"

namespace comm {

namespace {
constexpr std::int32_t kQueueBuffer = 1024;
}

MessageDistributor::MessageDistributor(std::unique_ptr<ComApi2Layer> layer)
    : layer_(std::move(layer)), messages_(kQueueBuffer), acks_(kQueueBuffer), timings_(serialTimings()) {
    thread_ = std::make_unique<Thread>([this] { run(); });
}

MessageDistributor::~MessageDistributor() {
    {
        Mutex::scoped_lock lock(stateLock_);
        running_ = false;
    }
    {
        // The thread may already have left its loop and released the layer, hence the null check
        // under the shared hold.
        SharedHold hold(layerLock_);
        if (layer_) layer_->abort();
        abort();
    }
    {
        Mutex::scoped_lock lock(stateLock_);
        stopped_ = true;
        stateCondition_.notifyAll();
    }
    thread_->join();
    thread_.reset();
    // A caller whose receive the abort ended may still be on its way out.
    ExclusiveHold lastCallerGone(layerLock_);
}

void MessageDistributor::abort() {
    Abortable::abort();
    messages_.abort();
    acks_.abort();
}

void MessageDistributor::reset() {
    Abortable::reset();
    messages_.reset();
    acks_.reset();
}

void MessageDistributor::SendApi2Message(const ByteBuffer& data) {
    SharedHold hold(layerLock_);
    if (!layer_) throw ComApiException("MessageDistributor::SendApi2Message - lower layer not exists");
    layer_->SendApi2Message(data);
}

void MessageDistributor::ReceiveApi2Message(ByteBuffer& data, int seconds) {
    SharedHold hold(layerLock_);
    if (!layer_) throw ComApiException("MessageDistributor::ReceiveApi2Message - lower layer not exists");
    messages_.readAvailable(data, seconds);
}

void MessageDistributor::ReceiveApi2Ack(int seconds) {
    SharedHold hold(layerLock_);
    if (!layer_) throw ComApiException("MessageDistributor::ReceiveApi2Ack - lower layer not exists");
    // Only the arrival counts here: the content goes into a local buffer and is dropped.
    ByteBuffer ack;
    acks_.readAvailable(ack, seconds);
}

bool MessageDistributor::isRunning() const {
    Mutex::scoped_lock lock(stateLock_);
    return running_;
}

void MessageDistributor::receiveOne() {
    SharedHold hold(layerLock_);
    bool ack = false;
    ByteBuffer data;
    layer_->ReceiveApi2Message(ack, data, 0);
    (ack ? acks_ : messages_).push(data);
}

void MessageDistributor::run() {
    while (isRunning()) {
        try {
            receiveOne();
        } catch (const AbortedException&) {
            // Ends callers still waiting in the queues: they hold layerLock_ shared and would keep
            // releaseLowerLayer() from its exclusive hold.
            abort();
            break;
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[ERROR]") << "MessageDistributorThread - ComApiException " << e.what() << std::endl;
        } catch (...) {
            NV_ERROR_LINE("[ERROR]") << "MessageDistributorThread  - Access violation" << std::endl;
        }
    }
    releaseLowerLayer();
    {
        // Even when an abort ended the loop early, the thread stays until the destructor sets
        // stopped_.
        Mutex::scoped_lock lock(stateLock_);
        while (!stopped_) stateCondition_.wait(lock);
    }
    std::this_thread::sleep_for(timings_.closingPause);
}

void MessageDistributor::releaseLowerLayer() {
    ExclusiveHold hold(layerLock_);
    layer_.reset();
}

}  // namespace comm
