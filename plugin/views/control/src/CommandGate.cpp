#include "control/CommandGate.h"

#include <utility>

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
    struct Open {
        CommandGate& gate;
        ~Open() {
            gate.running_ = false;
            gate.waiting_.clear();
        }
    } open{*this};
    command();
    while (!waiting_.empty()) {
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
}

}  // namespace pellion
