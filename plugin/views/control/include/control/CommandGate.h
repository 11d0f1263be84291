// Runs the page's commands one at a time. The page's long operations keep
// dispatching messages while they wait, so a host command, a queued click or
// a timer can arrive while another command is under way. A command of the
// host waits until the one under way has ended, so that the host and the
// page agree on what was done; the user's own input (a key, a drop, a pick
// in a list) is refused, as a modal dialog refuses it.
#pragma once

#include <deque>
#include <functional>

namespace pellion {

enum class CommandRun { Ran, Refused };

class CommandGate {
public:
    // Runs the command now, or after the command under way and those that
    // arrived before it.
    void run(std::function<void()> command);
    // Runs the command now; refuses it while another command is under way.
    CommandRun runUnlessBusy(const std::function<void()>& command);
    bool busy() const { return running_; }

private:
    void runThenWaiting(const std::function<void()>& command);

    bool running_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace pellion
