#include "core/CommandProcessor.h"

#include <algorithm>
#include <optional>

#include "core/MultiCommandProcessor.h"

using comm::Mutex;

namespace drv {

CommandProcessor::CommandProcessor(int capacity) : capacity_(capacity) {}

bool CommandProcessor::add(const std::shared_ptr<drv::Command>& command, bool wait) {
    Mutex::scoped_lock lock(queueLock_);
    if (stopped_) return false;
    if (wait) {
        while (count_ >= capacity_) {
            if (stopped_) return false;
            notFull_.wait(lock);
        }
        // Room may have come from a stop that drained the queue.
        if (stopped_) return false;
    }
    queue_.push_back(command);
    ++count_;
    notifySinks(QueueChange::Added);
    notEmpty_.notifyOne();
    return true;
}

void CommandProcessor::notifySinks(QueueChange change) {
    sinks_.notify([&](command_pattern::CommandProcessorSink& sink) {
        if (change == QueueChange::Added)
            sink.commandAdded(this);
        else
            sink.commandProcessed(this);
    });
}

bool CommandProcessor::isEmpty() const {
    Mutex::scoped_lock lock(queueLock_);
    return count_ == 0;
}

int CommandProcessor::count() const {
    Mutex::scoped_lock lock(queueLock_);
    return count_;
}

bool CommandProcessor::isStopped() const {
    Mutex::scoped_lock lock(queueLock_);
    return stopped_;
}

void CommandProcessor::processNext() {
    std::shared_ptr<drv::Command> command;
    std::optional<drv::CancelNotice> drain;
    {
        Mutex::scoped_lock lock(queueLock_);
        while (count_ == 0) {
            if (stopped_) return;
            notEmpty_.wait(lock);
        }
        command = queue_.front();
        processingThread_ = GetCurrentThreadId();
        // A stopped queue drains without starting anything.
        if (stopped_) drain = stopNotice_;
    }
    if (drain) command->cancel(*drain, CancelWait::NoWait);
    command->process();
    Mutex::scoped_lock lock(queueLock_);
    processingThread_ = 0;
    removeCommands({command});
}

// Takes each command out of the queue (where it may no longer stand when an
// abandon already dropped it) and reports it processed.
void CommandProcessor::removeCommands(const std::vector<std::shared_ptr<drv::Command>>& gone) {
    for (const auto& command : gone) {
        auto it = std::find(queue_.begin(), queue_.end(), command);
        if (it == queue_.end()) continue;
        queue_.erase(it);
        --count_;
        notifySinks(QueueChange::Processed);
    }
    notFull_.notifyAll();
}

bool CommandProcessor::processIfAny() {
    {
        Mutex::scoped_lock lock(queueLock_);
        if (stopped_ && count_ == 0) return false;
    }
    processNext();
    return true;
}

void CommandProcessor::run() {
    restart();
    for (;;) {
        {
            Mutex::scoped_lock lock(queueLock_);
            if (stopped_ && count_ == 0) return;
        }
        processNext();
    }
}

void CommandProcessor::restart() {
    Mutex::scoped_lock lock(queueLock_);
    stopped_ = false;
}

void CommandProcessor::stop() { stop(CancelNotice::Silent); }

void CommandProcessor::stop(CancelNotice notice) {
    {
        Mutex::scoped_lock lock(queueLock_);
        if (servedByThisThread()) {
            lock.unlock();
            abandon(notice);
            return;
        }
    }
    const auto queued = beginStop(notice);
    for (const auto& command : queued) command->cancel(notice, CancelWait::UntilCanceled);
    Mutex::scoped_lock lock(queueLock_);
    while (count_ > 0) notFull_.wait(lock);
}

// All are cancelled before anyone waits, and the queue is closed before
// any cancel, so the worker starts none of them meanwhile.
std::vector<std::shared_ptr<drv::Command>> CommandProcessor::beginStop(CancelNotice notice) {
    std::vector<std::shared_ptr<drv::Command>> queued;
    {
        Mutex::scoped_lock lock(queueLock_);
        close(notice);
        queued.assign(queue_.begin(), queue_.end());
    }
    for (const auto& command : queued) command->cancel(notice, CancelWait::NoWait);
    return queued;
}

// The thread that would have to drain the queue is the caller: either it is
// processing a command of this queue, or it is the worker serving it.
bool CommandProcessor::servedByThisThread() const {
    if (processingThread_ == GetCurrentThreadId()) return true;
    return sinks_.anyOf(
        [](const command_pattern::CommandProcessorSink* sink) { return MultiCommandProcessor::runsOnThisThread(sink); });
}

void CommandProcessor::close(CancelNotice notice) {
    Mutex::scoped_lock lock(queueLock_);
    stopped_ = true;
    stopNotice_ = notice;
    notEmpty_.notifyAll();
    notFull_.notifyAll();
}

void CommandProcessor::abandon(CancelNotice notice) {
    std::vector<std::shared_ptr<drv::Command>> dropped;
    std::shared_ptr<drv::Command> running;
    {
        Mutex::scoped_lock lock(queueLock_);
        close(notice);
        auto first = queue_.begin();
        // The front command is being processed; processNext takes it out.
        if (processingThread_ != 0 && first != queue_.end()) running = *first++;
        dropped.assign(first, queue_.end());
    }
    if (running) running->cancel(notice, CancelWait::NoWait);
    for (const auto& command : dropped) {
        command->cancel(notice, CancelWait::NoWait);
        command->process();  // a cancelled command only settles Canceled here
    }
    Mutex::scoped_lock lock(queueLock_);
    removeCommands(dropped);
}

void CommandProcessor::addSink(command_pattern::CommandProcessorSink* sink) { sinks_.add(sink); }

void CommandProcessor::removeSink(command_pattern::CommandProcessorSink* sink) { sinks_.remove(sink); }

}  // namespace drv
