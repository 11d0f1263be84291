// Bounded command queues. A command counts against the capacity until it has
// been processed, so a queue of capacity 1 takes a second command with wait
// only after the first has finished.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "comm/SinkSet.h"
#include "comm/ThreadPrimitives.h"
#include "core/Command.h"

namespace command_pattern {

class CommandProcessor;

class CommandProcessorSink {
public:
    // Both are called with the processor's queue lock held. Every command
    // that leaves a queue is reported processed, also one dropped unserved.
    virtual void commandAdded(CommandProcessor* processor) = 0;
    virtual void commandProcessed(CommandProcessor* processor) = 0;
    virtual ~CommandProcessorSink() = default;
};

class CommandProcessor {
public:
    [[nodiscard]] virtual bool add(const std::shared_ptr<drv::Command>& command, bool wait) = 0;
    virtual bool isEmpty() const = 0;
    virtual void processNext() = 0;
    virtual bool isStopped() const = 0;
    virtual int capacity() const = 0;
    virtual void run() = 0;
    virtual bool processIfAny() = 0;
    virtual void stop() = 0;
    virtual void restart() = 0;
    virtual void addSink(CommandProcessorSink* sink) = 0;
    virtual void removeSink(CommandProcessorSink* sink) = 0;
    virtual int count() const = 0;
    virtual ~CommandProcessor() = default;
};

}  // namespace command_pattern

namespace drv {

class CommandProcessor : public command_pattern::CommandProcessor {
public:
    explicit CommandProcessor(int capacity);
    CommandProcessor(const CommandProcessor&) = delete;
    CommandProcessor& operator=(const CommandProcessor&) = delete;

    [[nodiscard]] bool add(const std::shared_ptr<drv::Command>& command, bool wait) override;
    bool isEmpty() const override;
    void processNext() override;
    bool isStopped() const override;
    int capacity() const override { return capacity_; }
    void run() override;
    bool processIfAny() override;
    // Cancels the queued commands without a Finished notification.
    void stop() override;
    // The same, with the given notice for the cancels: Told tells the
    // commands' listeners that they ended Canceled.
    void stop(CancelNotice notice);
    // Refuses further commands; what is queued ends Canceled, with the
    // given notice, instead of running.
    void close(CancelNotice notice);
    // Closes the queue and cancels the queued ones without waiting
    // for them; answers what it cancelled.
    std::vector<std::shared_ptr<drv::Command>> beginStop(CancelNotice notice);
    void restart() override;
    void addSink(command_pattern::CommandProcessorSink* sink) override;
    void removeSink(command_pattern::CommandProcessorSink* sink) override;
    int count() const override;

    // Stops the queue and ends every queued command Canceled at once, on
    // the calling thread, for when no other thread will serve the queue
    // (the caller serves it, or its driver thread has ended). A command that
    // the calling thread is processing stays until it has been processed.
    void abandon(CancelNotice notice);

private:
    bool servedByThisThread() const;                             // queue lock held
    void removeCommands(const std::vector<std::shared_ptr<drv::Command>>& gone);  // queue lock held
    enum class QueueChange { Added, Processed };
    void notifySinks(QueueChange change);                        // queue lock held

    std::deque<std::shared_ptr<drv::Command>> queue_;
    comm::Condition notFull_;
    comm::Condition notEmpty_;
    int capacity_;
    int count_ = 0;
    bool stopped_ = true;
    CancelNotice stopNotice_ = CancelNotice::Silent;
    DWORD processingThread_ = 0;  // the thread inside processNext, if any
    mutable comm::Mutex queueLock_;
    comm::SinkSet<command_pattern::CommandProcessorSink> sinks_;
};

}  // namespace drv
