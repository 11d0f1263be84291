/*
 * Runs the commands of several command processors one at a time, in order of arrival. Each added
 * command queues a turn; run() takes the oldest turn, lets its processor work outside the lock and
 * then drops the turn. The lock guards the turns, their count, the processor being served and the
 * stop flag. work_ wakes the worker, served_ those waiting in stop() and detach().
 */
#include "core/MultiCommandProcessor.h"

#include <algorithm>

using comm::Mutex;

namespace drv {

namespace {

// Marks the object whose run() is active on this thread, so detach() can tell that it was called
// from within a command.
thread_local const MultiCommandProcessor* tRunningWorker = nullptr;

class RunningMark {
public:
    explicit RunningMark(const MultiCommandProcessor* worker) : previous_(tRunningWorker) { tRunningWorker = worker; }
    ~RunningMark() { tRunningWorker = previous_; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    const MultiCommandProcessor* previous_;
};

}  // namespace

bool MultiCommandProcessor::runsOnThisThread(const command_pattern::CommandProcessorSink* sink) {
    return tRunningWorker != nullptr && sink == tRunningWorker;
}

void MultiCommandProcessor::commandAdded(command_pattern::CommandProcessor* processor) {
    Mutex::scoped_lock lock(lock_);
    turns_.push_back({nextSerial_++, processor});
    pending_ = static_cast<int>(turns_.size());
    work_.notifyAll();
}

// A command left the processor: its oldest turn is used up.
void MultiCommandProcessor::commandProcessed(command_pattern::CommandProcessor* processor) {
    Mutex::scoped_lock lock(lock_);
    auto it = std::find_if(turns_.begin(), turns_.end(), [processor](const Turn& t) { return t.processor == processor; });
    if (it != turns_.end()) dropTurn(it->serial);
}

void MultiCommandProcessor::dropTurn(std::uint64_t serial) {
    auto it = std::find_if(turns_.begin(), turns_.end(), [serial](const Turn& t) { return t.serial == serial; });
    if (it == turns_.end()) return;
    turns_.erase(it);
    pending_ = static_cast<int>(turns_.size());
    served_.notifyAll();
}

void MultiCommandProcessor::attach(command_pattern::CommandProcessor* processor) { processor->addSink(this); }

void MultiCommandProcessor::detach(command_pattern::CommandProcessor* processor) {
    // Unsubscribing before the purge keeps new turns of this processor from arriving after it.
    processor->removeSink(this);
    Mutex::scoped_lock lock(lock_);
    auto left = std::remove_if(turns_.begin(), turns_.end(),
                               [processor](const Turn& t) { return t.processor == processor; });
    turns_.erase(left, turns_.end());
    pending_ = static_cast<int>(turns_.size());
    served_.notifyAll();
    // A command that detaches a processor would otherwise wait for its own end.
    if (tRunningWorker == this) return;
    while (current_ == processor) served_.wait(lock);
}

void MultiCommandProcessor::run() {
    RunningMark mark(this);
    Mutex::scoped_lock lock(lock_);
    for (;;) {
        while (turns_.empty()) {
            // The flag counts only once no turn is left, so turns queued before stop() are still
            // served.
            if (stopped_) return;
            work_.wait(lock);
        }
        const Turn turn = turns_.front();
        current_ = turn.processor;
        // The command may come back through the sink methods or detach(), which take this lock.
        lock.unlock();
        // A turn whose command has already left (it was dropped) must not
        // make the worker wait for a new command of that processor.
        if (!turn.processor->isEmpty()) turn.processor->processIfAny();
        lock.lock();
        current_ = nullptr;
        dropTurn(turn.serial);
        // dropTurn() notifies nobody if the turn is already gone, yet detach() may be waiting for
        // current_ to change.
        served_.notifyAll();
    }
}

bool MultiCommandProcessor::isStopped() const {
    Mutex::scoped_lock lock(lock_);
    return stopped_;
}

int MultiCommandProcessor::pendingCount() const {
    Mutex::scoped_lock lock(lock_);
    return pending_;
}

void MultiCommandProcessor::stop() {
    Mutex::scoped_lock lock(lock_);
    stopped_ = true;
    work_.notifyAll();
    while (pending_ > 0) served_.wait(lock);
}

void MultiCommandProcessor::abandon() {
    Mutex::scoped_lock lock(lock_);
    stopped_ = true;
    // Unlike stop(), this discards the waiting turns, which also releases a stop() in progress.
    turns_.clear();
    pending_ = 0;
    work_.notifyAll();
    served_.notifyAll();
}

}  // namespace drv
