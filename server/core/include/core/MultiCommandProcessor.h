// One worker serving many command queues from one thread, one command at a
// time, in the order in which the commands arrived across all queues.
#pragma once

#include <cstdint>
#include <deque>

#include "comm/ThreadPrimitives.h"
#include "core/CommandProcessor.h"

namespace command_pattern {

class MultiCommandProcessor : public CommandProcessorSink {
public:
    virtual void attach(CommandProcessor* processor) = 0;
    virtual void detach(CommandProcessor* processor) = 0;
    virtual void run() = 0;
    virtual bool isStopped() const = 0;
    virtual void stop() = 0;
    virtual int pendingCount() const = 0;
};

}  // namespace command_pattern

namespace drv {

class MultiCommandProcessor : public command_pattern::MultiCommandProcessor {
public:
    MultiCommandProcessor() = default;
    MultiCommandProcessor(const MultiCommandProcessor&) = delete;
    MultiCommandProcessor& operator=(const MultiCommandProcessor&) = delete;

    void commandAdded(command_pattern::CommandProcessor* processor) override;
    void commandProcessed(command_pattern::CommandProcessor* processor) override;
    void attach(command_pattern::CommandProcessor* processor) override;
    // After detach the worker never touches the processor again: its
    // pending turns are dropped, and a detach from another thread waits
    // while the worker is inside it.
    void detach(command_pattern::CommandProcessor* processor) override;
    void run() override;
    bool isStopped() const override;
    void stop() override;
    int pendingCount() const override;

    // For a worker whose thread has ended: stopped, nothing pending.
    void abandon();

    // Whether the sink is a worker running on the calling thread.
    static bool runsOnThisThread(const command_pattern::CommandProcessorSink* sink);

private:
    struct Turn {
        std::uint64_t serial;
        command_pattern::CommandProcessor* processor;
    };
    void dropTurn(std::uint64_t serial);  // lock held

    command_pattern::CommandProcessor* current_ = nullptr;
    mutable comm::Mutex lock_;
    int pending_ = 0;
    bool stopped_ = false;
    comm::Condition work_;
    comm::Condition served_;
    std::deque<Turn> turns_;
    std::uint64_t nextSerial_ = 0;
};

}  // namespace drv
