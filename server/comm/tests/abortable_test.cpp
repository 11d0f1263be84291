#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/Abortable.h"
#include "testsupport/ThreadState.h"

using comm::Abortable;
using comm::AbortableGroup;
using comm::AbortedException;
using comm::ScopedAbortable;

using namespace std::chrono_literals;

namespace {

TEST(Abortables, SleepOfZeroSecondsReturnsUnlessAborted) {
    Abortable a;
    EXPECT_NO_THROW(a.sleep(0));
    a.abort();
    try {
        a.sleep(0);
        FAIL() << "an aborted sleep must throw";
    } catch (const AbortedException& e) {
        EXPECT_STREQ(e.what(), "Sleep aborted");
    }
    a.reset();
    EXPECT_NO_THROW(a.sleep(0));
    EXPECT_NO_THROW(a.checkAborted("not aborted"));
}

TEST(Abortables, AbortFromAnotherThreadEndsEverySleeperAtOnce) {
    Abortable a;
    std::atomic<int> aborted{0};
    std::atomic<pid_t> ids[2] = {0, 0};
    auto sleeper = [&](int which) {
        ids[which] = testsupport::currentThreadId();
        try {
            a.sleep(60);
        } catch (const AbortedException&) {
            ++aborted;
        }
    };
    std::thread first(sleeper, 0), second(sleeper, 1);
    // Both sleep when the abort comes.
    for (auto& id : ids) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return id != 0; }));
        EXPECT_TRUE(testsupport::waitUntilBlocked(id));
    }
    const auto abortedAt = std::chrono::steady_clock::now();
    a.abort();
    // Each sleeper ends within seconds of the abort, not at its own minute,
    // whatever time limit the build gives the test.
    first.join();
    second.join();
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, 20s);
    EXPECT_EQ(aborted, 2);
}

TEST(Abortables, NestedGroupPassesAbortAndResetToInnerMembers) {
    AbortableGroup outer;
    AbortableGroup inner(&outer);
    ScopedAbortable member(&inner);
    Abortable outsider;
    outer.abort();
    EXPECT_THROW(member.checkAborted("member"), AbortedException);
    EXPECT_THROW(inner.checkAborted("inner"), AbortedException);
    EXPECT_NO_THROW(outsider.checkAborted("outsider"));
    outer.reset();
    EXPECT_NO_THROW(member.checkAborted("member"));
}

TEST(Abortables, MemberJoiningAnAbortedGroupStartsRunningAndLeavesOnDestruction) {
    AbortableGroup group;
    group.abort();
    {
        ScopedAbortable member(&group);
        EXPECT_NO_THROW(member.checkAborted("fresh member"));
    }
    // The member has left: aborting again touches nothing that is gone.
    group.abort();
    group.reset();
}

TEST(Abortables, SleepAbortedInGroupFromAnotherThread) {
    AbortableGroup command;
    std::atomic<bool> joined{false}, threw{false};
    std::atomic<pid_t> id{0};
    std::thread worker([&] {
        ScopedAbortable step(&command);
        id = testsupport::currentThreadId();
        joined = true;
        try {
            step.sleep(60);
        } catch (const AbortedException& e) {
            threw = std::string(e.what()) == "Sleep aborted";
        }
    });
    // A member that joins after the abort starts running: the abort must
    // find the step in the group, and here meets it during the sleep.
    while (!joined) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(testsupport::waitUntilBlocked(id));
    command.abort();
    worker.join();
    EXPECT_TRUE(threw);
}

}  // namespace
