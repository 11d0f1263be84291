// A long operation of the server: queued on a command processor, carried out
// on a driver thread, waited for, cancelled and observed by its callers.
#pragma once

#include <memory>

#include "comm/Abortable.h"
#include "comm/SinkSet.h"
#include "comm/ThreadPrimitives.h"
#include "core/ABSinks.h"
#include "dirvex/ABTypes.h"

namespace command_pattern {
class CommandProcessor;
}

namespace drv {
class Command;

// Internal state while a command is being handed to its queue; it never
// leaves the server.
inline constexpr ABCommandResult CommandSubmitting = static_cast<ABCommandResult>(7);

// Whether a command that a cancel ends tells its sinks `finished`
// (CommandCanceled).
enum class CancelNotice { Silent, Told };
// Whether cancel returns at once or once the command has left
// CommandCanceling.
enum class CancelWait { NoWait, UntilCanceled };
}  // namespace drv

namespace abstract {

class Command {
public:
    virtual void execute() = 0;
    virtual void start(const std::shared_ptr<drv::Command>& self, bool wait) = 0;
    virtual int wait() = 0;
    virtual int status() const = 0;
    virtual int lastErrorCode() const = 0;
    virtual void cancel(drv::CancelNotice notice, drv::CancelWait wait) = 0;
    virtual bool isCanceling() const = 0;
    virtual void process() = 0;
    virtual ~Command() = default;
    virtual void notifyFinished(int state) = 0;
    virtual void notifyProgress(int val, int size) = 0;
    virtual void addSink(AB::CommandSink* sink) = 0;
    virtual void removeSink(AB::CommandSink* sink) = 0;
};

}  // namespace abstract

namespace drv {

class Command : public abstract::Command {
public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The queue on which the command runs.
    virtual command_pattern::CommandProcessor* processor() = 0;

    void start(const std::shared_ptr<drv::Command>& self, bool wait) override;
    int wait() override;
    int status() const override;
    int lastErrorCode() const override;
    void cancel(CancelNotice notice, CancelWait wait) override;
    bool isCanceling() const override;
    void process() override;
    void notifyFinished(int state) override;
    void notifyProgress(int val, int size) override;
    void addSink(AB::CommandSink* sink) override;
    void removeSink(AB::CommandSink* sink) override;

    // Where execute registers its cancellable waits.
    comm::AbortableGroup& cancellation() { return cancellation_; }

    // Execute calls it just before the step that makes its work last and
    // cannot be taken back (a file renamed over the old one). False when a
    // cancel came first: execute then leaves the work undone and returns, and
    // the command ends canceled. True: from now on a cancel is too late, as
    // for a finished command; the command ends as execute ends, so that no
    // one is told "canceled" about work that was done.
    [[nodiscard]] bool beginCommit();

protected:
    // The queue together with whatever keeps it alive while start hands the
    // command over; by default the queue alone.
    virtual std::shared_ptr<command_pattern::CommandProcessor> processorRef();

private:
    enum class Outcome { Completed, Aborted, Failed };
    Outcome runExecute();
    void fail(int code);
    void setState(ABCommandResult state);  // state lock held
    void backToReady();

    ABCommandResult state_ = CommandReady;
    CancelNotice cancelNotice_ = CancelNotice::Silent;
    comm::Condition stateChanged_;
    mutable comm::Mutex stateLock_;
    int lastErrorCode_ = 0;
    bool committed_ = false;  // beginCommit let the work go through
    comm::SinkSet<AB::CommandSink> sinks_;
    comm::AbortableGroup cancellation_;
};

}  // namespace drv
