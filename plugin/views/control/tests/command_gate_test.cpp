// One command of the page at a time: what the host sends while a command
// runs waits for it, in the order it came; the user's input is refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "control/CommandGate.h"

namespace pellion {
namespace {

TEST(CommandGate, AHostCommandThatArrivesDuringAnotherRunsAfterItInTheOrderItCame) {
    CommandGate gate;
    std::vector<std::string> log;
    gate.run([&] {
        log.push_back("first begins");
        gate.run([&] {
            log.push_back("second");
            gate.run([&] { log.push_back("fourth, sent by the second"); });
        });
        gate.run([&] { log.push_back("third"); });
        log.push_back("first ends");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"first begins", "first ends", "second", "third",
                                             "fourth, sent by the second"}));
    EXPECT_FALSE(gate.busy());
}

TEST(CommandGate, TheUsersInputIsRefusedWhileACommandRunsAndTakenWhenNoneDoes) {
    CommandGate gate;
    std::vector<std::string> log;
    CommandRun inside = CommandRun::Ran;
    gate.run([&] {
        inside = gate.runUnlessBusy([&] { log.push_back("input during a command"); });
        log.push_back("command");
    });
    EXPECT_EQ(inside, CommandRun::Refused);
    EXPECT_EQ(gate.runUnlessBusy([&] { log.push_back("input afterwards"); }), CommandRun::Ran);
    EXPECT_EQ(log, (std::vector<std::string>{"command", "input afterwards"}));
    // Input that runs is a command too: the host's command waits for it.
    gate.runUnlessBusy([&] {
        gate.run([&] { log.push_back("host after input"); });
        log.push_back("input");
    });
    EXPECT_EQ(log.back(), "host after input");
}

TEST(CommandGate, ACommandThatFailsLeavesTheGateOpen) {
    CommandGate gate;
    bool waited = false;
    EXPECT_THROW(gate.run([&] {
        gate.run([&] { waited = true; });
        throw std::runtime_error("failed");
    }),
                 std::runtime_error);
    EXPECT_FALSE(gate.busy());
    EXPECT_FALSE(waited) << "what waited is not run unasked after a failure";
    EXPECT_EQ(gate.runUnlessBusy([] {}), CommandRun::Ran);
}

}  // namespace
}  // namespace pellion
