/*
 * Puts the device into local mode and exchanges application messages with the phone. A dispatcher
 * thread activates the mode, reads the incoming messages, echoes those that want it and queues
 * others in incoming_, from which callers take their answers. An AliveKeeper repeats a keep-alive
 * command meanwhile. layerLock_ guards distributor_, which the dispatcher destroys when local mode
 * ends, so its users check it for null; stateLock_ guards the start, run and stop flags. At the
 * end the dispatcher deactivates the mode itself and then waits for stopped_ before it returns.
 */
#include "comm/ComLocalModeLayer.h"

#include <thread>

#include "SerialErrorLine.h"

namespace comm {

namespace {

constexpr std::int32_t kQueueBuffer = 1024;
constexpr std::uint16_t kActivationSeconds = 40;
constexpr std::uint8_t kLocalModeCommand = 0x46;
constexpr std::uint8_t kActivate = 0x01;
constexpr std::uint8_t kDeactivate = 0x02;
constexpr std::uint8_t kKeepAlive = 0x03;
constexpr std::uint8_t AU_STATE_IND = 13;
constexpr std::uint8_t kRestartNotice = 14;
constexpr std::uint8_t kRestartAck = 10;
constexpr std::uint8_t kStateRequest = 19;
constexpr std::uint8_t kRequestSubAddress = 7;

ByteBuffer bytes(std::initializer_list<std::uint8_t> values) {
    ByteBuffer buffer(static_cast<std::int32_t>(values.size()));
    std::int32_t i = 0;
    for (auto v : values) buffer.at(i++) = v;
    return buffer;
}

// Short-form codes that the phone sends for its own bookkeeping and that
// want no echo.
bool isSilentShortCode(std::uint8_t code) { return (code >= 31 && code <= 38) || code == 61 || code == 62; }

}  // namespace

ComLocalModeLayerImpl::ComLocalModeLayerImpl(std::unique_ptr<ComApi2Layer> layer)
    : distributor_(std::make_unique<MessageDistributor>(std::move(layer))),
      incoming_(kQueueBuffer),
      timings_(serialTimings()) {
    dispatcher_ = std::make_unique<Thread>([this] { runDispatcher(); });
    bool started;
    {
        // Activation runs on the dispatcher thread, so the constructor waits here for its outcome;
        // failStart reports the failures.
        Mutex::scoped_lock lock(stateLock_);
        while (startResult_ == StartResult::None) startCondition_.wait(lock);
        started = startResult_ == StartResult::Succeeded;
    }
    if (!started) {
        {
            Mutex::scoped_lock lock(stateLock_);
            // After a failed start the dispatcher still waits for stopped_ at its end, so the join
            // would hang without this.
            stopped_ = true;
            stopCondition_.notifyAll();
        }
        dispatcher_->join();
        throw ComApiException("Could not place device in localmode");
    }
    try {
        FindPhoneAddress();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the thread has to be ended here.
        shutDown();
        throw;
    }
}

ComLocalModeLayerImpl::~ComLocalModeLayerImpl() { shutDown(); }

void ComLocalModeLayerImpl::shutDown() {
    if (!dispatcher_) return;
    {
        Mutex::scoped_lock lock(stateLock_);
        running_ = false;
    }
    // Wakes the dispatcher from its receive; running_ is cleared first so that its loop does not
    // begin another.
    abort();
    {
        Mutex::scoped_lock lock(stateLock_);
        stopped_ = true;
        stopCondition_.notifyAll();
    }
    dispatcher_->join();
    dispatcher_.reset();
    // Only after the join, since the dispatcher thread creates and destroys the keeper too.
    keeper_.reset();
}

void ComLocalModeLayerImpl::abort() {
    Abortable::abort();
    // Shared, because the dispatcher holds the lock shared while it waits in its receive; an
    // exclusive hold would wait for the receive this call should end.
    SharedHold hold(layerLock_);
    if (distributor_) distributor_->abort();
    incoming_.abort();
}

bool ComLocalModeLayerImpl::isRunning() const {
    Mutex::scoped_lock lock(stateLock_);
    return running_;
}

void ComLocalModeLayerImpl::runDispatcher() {
    try {
        ActivateLocalCommandMode(kActivationSeconds);
        Mutex::scoped_lock lock(stateLock_);
        startResult_ = StartResult::Succeeded;
        // Set together with the result: once the constructor goes on, a shutdown may clear
        // running_, and a later store here would undo that.
        running_ = true;
        startCondition_.notifyAll();
    } catch (const std::exception& e) {
        if (dynamic_cast<const ComApiException*>(&e))
            NV_ERROR_LINE("[ERROR]") << "ActivateLocalCommandMode(); MessageDispatcher Thread - ComApiException "
                                     << e.what() << std::endl;
        else if (!dynamic_cast<const AbortedException*>(&e))
            NV_ERROR_LINE("[ERROR]") << "ActivateLocalCommandMode(); MessageDispatcher Thread - Access violation"
                                     << std::endl;
        // The constructor is waiting for a result, so every failure must report one, an abort
        // included, though that is not logged.
        failStart();
    } catch (...) {
        NV_ERROR_LINE("[ERROR]") << "ActivateLocalCommandMode(); MessageDispatcher Thread - Access violation"
                                 << std::endl;
        failStart();
    }
    while (isRunning()) {
        try {
            dispatchNext();
        } catch (const AbortedException&) {
            break;
        } catch (const ComApiException& e) {
            NV_SERIAL_ERROR_LINE(1502) << "MessageDispatcher Thread - ComApiException " << e.what() << std::endl;
            break;
        } catch (...) {
            NV_SERIAL_ERROR_LINE(1506) << "MessageDispatcher Thread - Access violation" << std::endl;
            break;
        }
    }
    endLocalMode();
    {
        Mutex::scoped_lock lock(stateLock_);
        while (!stopped_) stopCondition_.wait(lock);
    }
    std::this_thread::sleep_for(timings_.closingPause);
}

void ComLocalModeLayerImpl::failStart() {
    Mutex::scoped_lock lock(stateLock_);
    startResult_ = StartResult::Failed;
    startCondition_.notifyAll();
}

// The distributor's queues may have been aborted to end the dispatcher's
// receive; they are reset so that the deactivation can still wait for its
// acknowledgement. Then the stack below goes, down to the port.
void ComLocalModeLayerImpl::endLocalMode() {
    {
        ExclusiveHold hold(layerLock_);
        if (distributor_) distributor_->reset();
    }
    DeactivateLocalCommandMode();
    ExclusiveHold hold(layerLock_);
    distributor_.reset();
}

void ComLocalModeLayerImpl::dispatchNext() {
    ByteBuffer data;
    {
        // This hold ends with the receive, because handling the message may take the lock
        // exclusively on the same thread.
        SharedHold hold(layerLock_);
        if (!distributor_) throw ComApiException("MessageDispatcher - lower layer not exists");
        distributor_->ReceiveApi2Message(data, 0);
    }
    // A frame too short to be a message is dropped like one of another id:
    // the phone's next message is read as usual.
    const auto message = ApplicationMessage::parse(data);
    if (!message || message->id != ApplicationMessage::LocalModeId) return;
    const std::uint8_t code = message->code();
    // Codes below 128, AU_STATE_IND excepted, are handled here as messages of the phone. The
    // others go to incoming_ as one entry, the code first and then the payload, so code 0x90 with
    // 3 payload bytes makes an entry of 4.
    if (code < 128 && code != AU_STATE_IND) {
        handleMessage(*message);
        return;
    }
    ByteBuffer answer(static_cast<std::int32_t>(message->payload.size() + 1));
    ByteBufferWriter writer(answer);
    writer.putByte(code);
    writer.putBytes(message->payload.data(), static_cast<std::int32_t>(message->payload.size()));
    incoming_.push(answer);
}

// Sorts the phone's messages: a restart notice is acknowledged and ends the dispatcher's loop,
// silent short codes and long messages whose subaddress has 3 in its low three bits are dropped,
// and the rest are sent back.
void ComLocalModeLayerImpl::handleMessage(const ApplicationMessage& message) {
    if (message.shortForm()) {
        if (message.code() == kRestartNotice) return handlePhoneRestart(message);
        if (isSilentShortCode(message.code())) return;
    } else if ((message.subAddress() & 7) == 3) {
        return;
    }
    echo(message);
}

void ComLocalModeLayerImpl::handlePhoneRestart(const ApplicationMessage& notice) {
    ExclusiveHold hold(layerLock_);
    if (!distributor_) throw ComApiException("ComLocalModeLayerImpl::HandlePhoneRestart() - lower layer not exists");
    ApplicationMessage ack;
    ack.header = static_cast<std::uint8_t>((notice.header & ApplicationMessage::AddressBit) |
                                           ApplicationMessage::ShortFormBit | kRestartAck);
    distributor_->SendApi2Message(ack.encode());
    // stateLock_ is taken inside the layer hold here, so code that holds stateLock_ must not go on
    // to take the layer lock.
    Mutex::scoped_lock lock(stateLock_);
    running_ = false;
}

void ComLocalModeLayerImpl::echo(const ApplicationMessage& message) {
    ApplicationMessage reply = message;
    reply.prefix = message.prefix == ApplicationMessage::Prefix::P ? ApplicationMessage::Prefix::None
                                                                   : ApplicationMessage::Prefix::L;
    // Held from the send to the acknowledgement, so that no other sender of this layer comes
    // between them.
    ExclusiveHold hold(layerLock_);
    if (!distributor_) throw ComApiException("MessageDispatcher - lower layer not exists");
    distributor_->SendApi2Message(reply.encode());
    // Only a message that came with prefix P is answered without a prefix, and only that answer
    // waits for an acknowledgement.
    if (reply.prefix == ApplicationMessage::Prefix::None) distributor_->ReceiveApi2Ack(timings_.ackSeconds);
}

void ComLocalModeLayerImpl::ActivateLocalCommandMode(std::uint16_t seconds) {
    // 40 seconds give 320 units, 0x0140, sent as 01 40. The product must fit 16 bits, so 8191
    // seconds is the largest value.
    const auto units = static_cast<std::uint16_t>(seconds * 8);
    {
        ExclusiveHold hold(layerLock_);
        if (!distributor_) throw ComApiException("ActivateLocalCommandMode - lower layer not exists");
        distributor_->SendApi2Message(bytes({kLocalModeCommand, kActivate, static_cast<std::uint8_t>(units >> 8),
                                             static_cast<std::uint8_t>(units & 0xFF)}));
        distributor_->ReceiveApi2Ack(timings_.ackSeconds);
    }
    // Outside the layer hold: destroying a keeper joins its thread, which may itself be waiting
    // for the lock in keepAlive.
    keeper_.reset();
    keeper_ = std::make_unique<AliveKeeper>(*this, timings_.keepAlivePeriod, timings_.closingPause);
}

void ComLocalModeLayerImpl::DeactivateLocalCommandMode() {
    try {
        // Comes before the exclusive hold, since joining the keeper with the lock held would
        // deadlock with a keepAlive that waits for it.
        keeper_.reset();
        ExclusiveHold hold(layerLock_);
        if (distributor_) {
            distributor_->SendApi2Message(bytes({kLocalModeCommand, kDeactivate, 0x00}));
            distributor_->ReceiveApi2Ack(timings_.ackSeconds);
        }
    } catch (const std::exception& e) {
        // Nothing may escape: endLocalMode still has to release the distributor, and the
        // dispatcher calls it outside any try block.
        NV_ERROR_LINE("[ERROR]") << "Exception caught: DeactivateLocalCommandMode() " << e.what() << std::endl;
    } catch (...) {
        NV_ERROR_LINE("[ERROR]") << "Unknown Exception caught: DeactivateLocalCommandMode()" << std::endl;
    }
}

void ComLocalModeLayerImpl::keepAlive() {
    SharedHold hold(layerLock_);
    if (!distributor_) throw ComApiException("ActivateLocalCommandMode - lower layer not exists");
    distributor_->SendApi2Message(bytes({kLocalModeCommand, kKeepAlive, 0x00}));
}

// The layer lock is held for the send only: the dispatcher may have to
// echo a message of the phone (exclusively) before the state indication
// reaches the queue.
void ComLocalModeLayerImpl::FindPhoneAddress() {
    {
        SharedHold hold(layerLock_);
        if (!distributor_) throw ComApiException("FindPhoneAddress() - lower layer not exists");
        ApplicationMessage request;
        request.prefix = ApplicationMessage::Prefix::L;
        request.header = ApplicationMessage::ShortFormBit | kStateRequest;
        distributor_->SendApi2Message(request.encode());
    }
    ByteBuffer answer;
    try {
        incoming_.readAvailable(answer, timings_.stateSeconds);
    } catch (const TimeOutException&) {
        // No answer in time is not an error. SendApplicationMessage masks this value with
        // AddressBit, so 0xFF sets that bit in later requests and 0 leaves it clear.
        addressFlag_ = 0xFF;
        return;
    }
    if (answer.size() == 0) throw ComApiException("FindPhoneAddress - Message size too small");
    if (answer.at(0) != AU_STATE_IND)
        throw ComApiException("FindPhoneAddress - Bad message received - should be:  AU_STATE_IND");
    addressFlag_ = 0;
}

void ComLocalModeLayerImpl::SendApplicationMessage(std::uint8_t code, const ByteBuffer& payload) {
    ApplicationMessage request;
    request.prefix = ApplicationMessage::Prefix::L;
    request.header = static_cast<std::uint8_t>((addressFlag_ & ApplicationMessage::AddressBit) | kRequestSubAddress);
    request.codeByte = code;
    request.payload.assign(payload.data(), payload.data() + payload.size());
    const ByteBuffer data = request.encode();
    SharedHold hold(layerLock_);
    if (!distributor_) throw ComApiException("SendApplicationMessage - lower layer not exists");
    distributor_->SendApi2Message(data);
}

void ComLocalModeLayerImpl::ReceiveApplicationMessage(std::uint8_t& code, ByteBuffer& payload, int seconds) {
    ByteBuffer answer;
    // Waits without the layer lock, so that the dispatcher can take it exclusively for an echo
    // while a caller is waiting.
    incoming_.readAvailable(answer, seconds);
    if (answer.size() == 0) throw ComApiException("ReceiveApplicationMessage - Message size too small");
    code = answer.at(0);
    // The entry is the one built in dispatchNext, code first; a message without payload leaves a
    // buffer of size 0.
    payload.resize(answer.size() - 1);
    if (answer.size() > 1) payload.copyFrom(answer, answer.size() - 1, 1, 0);
}

ComLocalModeLayer::ComLocalModeLayer(std::unique_ptr<ComApi2Layer> layer)
    : impl_(std::make_unique<ComLocalModeLayerImpl>(std::move(layer))) {}

ComLocalModeLayer::~ComLocalModeLayer() = default;

void ComLocalModeLayer::abort() {
    Abortable::abort();
    impl_->abort();
}

}  // namespace comm
