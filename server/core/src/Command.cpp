#include "core/Command.h"

#include "comm/Logger.h"
#include "dirvex/ABTypes.h"
#include "core/CommandException.h"
#include "core/CommandProcessor.h"

using comm::AbortedException;
using comm::Mutex;

namespace drv {

namespace {

bool isSettled(ABCommandResult state) {
    return state == CommandReady || state == CommandFinished || state == CommandFailed || state == CommandCanceled;
}

bool isFinal(ABCommandResult state) {
    return state == CommandFinished || state == CommandFailed || state == CommandCanceled;
}

}  // namespace

void Command::setState(ABCommandResult state) {
    state_ = state;
    stateChanged_.notifyAll();
}

void Command::start(const std::shared_ptr<drv::Command>& self, bool wait) {
    {
        Mutex::scoped_lock lock(stateLock_);
        if (state_ != CommandReady) {
            if (isFinal(state_)) throw CommandException("Command already finished", kErrorStandardException);
            throw CommandException("Command already run", kErrorStandardException);
        }
        setState(CommandSubmitting);
    }
    bool added = false;
    try {
        // Held until add returns: the queue's owner may leave meanwhile.
        std::shared_ptr<command_pattern::CommandProcessor> queue = processorRef();
        added = queue->add(self, wait);
    } catch (...) {
        backToReady();
        throw;
    }
    if (!added) {
        backToReady();
        throw CommandException("CommandProcessor has stopped", kErrorStandardException);
    }
    Mutex::scoped_lock lock(stateLock_);
    if (state_ == CommandSubmitting) setState(CommandWaiting);
}

// A refused submission must not leave the command Submitting, where a later
// start is refused and a wait never returns.
void Command::backToReady() {
    Mutex::scoped_lock lock(stateLock_);
    if (state_ == CommandSubmitting) setState(CommandReady);
}

std::shared_ptr<command_pattern::CommandProcessor> Command::processorRef() {
    return std::shared_ptr<command_pattern::CommandProcessor>(std::shared_ptr<void>(), processor());
}

int Command::wait() {
    Mutex::scoped_lock lock(stateLock_);
    while (!isSettled(state_)) stateChanged_.wait(lock);
    return state_;
}

int Command::status() const {
    Mutex::scoped_lock lock(stateLock_);
    return state_;
}

int Command::lastErrorCode() const {
    Mutex::scoped_lock lock(stateLock_);
    return lastErrorCode_;
}

bool Command::isCanceling() const { return status() == CommandCanceling; }

void Command::cancel(CancelNotice notice, CancelWait wait) {
    bool abortWork = false;
    {
        Mutex::scoped_lock lock(stateLock_);
        cancelNotice_ = notice;
        // Committed work is done, or being made to last: too late to cancel.
        if ((state_ == CommandWaiting || state_ == CommandRunning) && !committed_) {
            setState(CommandCanceling);
            abortWork = true;
        } else if (state_ == CommandSubmitting) {
            // Not yet (or only just) in its queue, and its start may be
            // waiting for room further up this very stack: waiting here for
            // the worker could never end, so the command ends now and the
            // worker drops it when it reaches it.
            setState(CommandCanceled);
            if (cancelNotice_ == CancelNotice::Told) notifyFinished(CommandCanceled);
        }
    }
    if (abortWork) cancellation_.abort();
    if (wait == CancelWait::UntilCanceled) {
        Mutex::scoped_lock lock(stateLock_);
        while (state_ == CommandCanceling) stateChanged_.wait(lock);
    }
}

bool Command::beginCommit() {
    Mutex::scoped_lock lock(stateLock_);
    if (state_ == CommandCanceling) return false;
    committed_ = true;
    return true;
}

void Command::process() {
    {
        Mutex::scoped_lock lock(stateLock_);
        while (state_ == CommandSubmitting) stateChanged_.wait(lock);
        if (state_ != CommandWaiting) {
            if (state_ == CommandCanceling) {
                setState(CommandCanceled);
                if (cancelNotice_ == CancelNotice::Told) notifyFinished(CommandCanceled);
            }
            return;
        }
        setState(CommandRunning);
    }
    const Outcome outcome = runExecute();
    if (outcome == Outcome::Failed) return;
    Mutex::scoped_lock lock(stateLock_);
    if (state_ == CommandRunning && outcome == Outcome::Aborted) {
        lastErrorCode_ = kErrorAborted;
        setState(CommandFailed);
        notifyFinished(CommandFailed);
    } else if (state_ == CommandRunning) {
        setState(CommandFinished);
        notifyFinished(CommandFinished);
    } else if (state_ == CommandCanceling) {
        setState(CommandCanceled);
        if (cancelNotice_ == CancelNotice::Told) notifyFinished(CommandCanceled);
    }
}

Command::Outcome Command::runExecute() {
    try {
        execute();
        return Outcome::Completed;
    } catch (const AbortedException&) {
        return Outcome::Aborted;
    } catch (const CommandException& e) {
        fail(e.code());
        NV_ERROR_LINE("[ERROR]") << "[Command::process()]" << e.what() << std::endl;
    } catch (const std::exception& e) {
        fail(kErrorStandardException);
        NV_ERROR_LINE("[ERROR]") << "[Command::process()][std::exception]" << e.what() << std::endl;
    } catch (...) {
        fail(kErrorUnknownException);
        NV_ERROR_LINE("[ERROR]") << "[Command::process()][Catch All]" << std::endl;
    }
    return Outcome::Failed;
}

void Command::fail(int code) {
    Mutex::scoped_lock lock(stateLock_);
    lastErrorCode_ = code;
    setState(CommandFailed);
    notifyFinished(CommandFailed);
}

// At the end of a run the state lock is held here, so that another
// thread's cancel or status waits until the sinks have been told.
void Command::notifyFinished(int state) {
    sinks_.notify([&](AB::CommandSink& sink) { sink.finished(static_cast<ABCommandResult>(state)); });
}

void Command::notifyProgress(int val, int size) {
    sinks_.notify([&](AB::CommandSink& sink) { sink.progress(val, size); });
}

void Command::addSink(AB::CommandSink* sink) { sinks_.add(sink); }

void Command::removeSink(AB::CommandSink* sink) { sinks_.remove(sink); }

}  // namespace drv
