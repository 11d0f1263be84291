#include "control/CommandGate.h"

#include <utility>

#include "platform/scope_exit.h"

namespace pellion {

void CommandGate::run(std::function<void()> command) {
    if (running_) {
        waiting_.push_back(std::move(command));
        return;
    }
    runThenWaiting(command);
}

CommandRun CommandGate::runUnlessBusy(const std::function<void()>& command) {
    if (running_) return CommandRun::Refused;
    runThenWaiting(command);
    return CommandRun::Ran;
}

void CommandGate::runThenWaiting(const std::function<void()>& command) {
    running_ = true;
    // Open again however a command ends; what waits then is dropped with
    // the failure rather than run after it unasked.
    const platform::ScopeExit open([this] {
        running_ = false;
        waiting_.clear();
    });
    command();
    while (!waiting_.empty()) {
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
}

}  // namespace pellion
