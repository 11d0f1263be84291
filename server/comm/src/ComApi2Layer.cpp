/*
 * Sends and receives framed messages over the pipe layer, after switching the adapter into pipe
 * mode. The constructor does that switch and so blocks for both pauses. Outgoing data is framed
 * and written in one call; incoming frames are decoded from single-byte reads, and resume_ carries
 * a byte over from one receive to the next. The layer lock is held shared for transfers and
 * exclusively for the switch.
 */
#include "comm/ComApi2Layer.h"

#include <thread>

#include "comm/Api2Frame.h"

namespace comm {

ComApi2LayerImpl::ComApi2LayerImpl(std::unique_ptr<ComPipeLayer> pipe)
    : pipe_(std::move(pipe)), timings_(serialTimings()) {
    switchToPipeMode();
}

ComApi2LayerImpl::~ComApi2LayerImpl() = default;

// The adapter's answers to these commands are not checked: they are
// dropped with the input.
void ComApi2LayerImpl::switchToPipeMode() {
    {
        ExclusiveHold hold(layerLock_);
        if (!pipe_) throw ComApiException("ComApi2LayerImpl::SendApi2Message: Lower layer not exists");
        pipe_->writeLine("atdlocaluse");
        std::this_thread::sleep_for(timings_.atLinePause);
        pipe_->writeLine("at%setpipe$a");
        std::this_thread::sleep_for(timings_.setPipePause);
    }
    // Called after the exclusive hold has ended, because it takes a shared hold of the same lock
    // itself.
    ClearInputQueue();
}

void ComApi2LayerImpl::abort() {
    Abortable::abort();
    // Shared, because a reader blocked in readData holds the lock shared as well; an exclusive
    // hold would wait for the very read it should end.
    SharedHold hold(layerLock_);
    if (pipe_) pipe_->abort();
}

void ComApi2LayerImpl::SendApi2Message(const ByteBuffer& data) {
    const ByteBuffer frame = Api2Frame::encode(data);
    SharedHold hold(layerLock_);
    if (!pipe_) throw ComApiException("ComApi2LayerImpl::SendApi2Message: Lower layer not exists");
    pipe_->putData(frame);
}

std::uint8_t ComApi2LayerImpl::readByte(int seconds) {
    SharedHold hold(layerLock_);
    if (!pipe_) throw ComApiException("ComApi2LayerImpl::readByte: Lower layer not exists");
    ByteBuffer byte(1);
    pipe_->readData(byte, 1, seconds);
    return byte.at(0);
}

bool ComApi2LayerImpl::ReceiveApi2Message(ByteBuffer& data, int seconds) {
    // The seconds apply to each byte, not to the message as a whole.
    return Api2Frame::decode([this, seconds] { return readByte(seconds); }, data, resume_) ==
           Api2Frame::Kind::Acknowledgement;
}

void ComApi2LayerImpl::ClearInputQueue() {
    SharedHold hold(layerLock_);
    if (!pipe_) throw ComApiException("ComApi2LayerImpl::ClearInputQueue(): Lower layer not exists");
    pipe_->ClearInputQueue();
}

ComApi2Layer::ComApi2Layer(std::unique_ptr<ComPipeLayer> pipe)
    : impl_(std::make_unique<ComApi2LayerImpl>(std::move(pipe))) {}

ComApi2Layer::~ComApi2Layer() = default;

void ComApi2Layer::abort() {
    Abortable::abort();
    impl_->abort();
}

}  // namespace comm
