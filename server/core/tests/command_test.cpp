// Commands on real queues served by real worker threads.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>

#include "FakeDriver.h"
#include "comm/DispatchWindow.h"
#include "core/CommandException.h"
#include "core/MultiCommandProcessor.h"
#include "platform/debug.h"
#include "testsupport/BoundedWait.h"

using comm::AbortedException;
using comm::DispatchWindow;
using comm::MessageHandler;
using comm::Thread;

namespace coretest {
namespace {

// A queue of capacity 1 served by a thread of its own.
struct ServedQueue {
    drv::CommandProcessor queue{1};
    std::unique_ptr<Thread> worker;
    ServedQueue() {
        // A processor that was never restarted refuses commands, as the test of refused starts
        // below shows. Restarting it here lets a test start commands as soon as the constructor
        // returns.
        queue.restart();
        worker = std::make_unique<Thread>([this] { queue.run(); });
    }
    ~ServedQueue() {
        // The stop must come first, because the worker stays in run() until then and the join
        // would wait forever. Stopping also cancels what is still running or queued, so a test
        // that wants a normal end waits for its command before the scope closes.
        queue.stop();
        worker->join();
    }
    std::shared_ptr<TestCommand> command(TestCommand::Work work = {}) {
        return std::make_shared<TestCommand>(std::move(work), &queue);
    }
    // A command that runs until the flag is set, started at once.
    std::shared_ptr<TestCommand> startBlocker(std::atomic<bool>& release, std::function<void()> first = {}) {
        // The flag is held by reference and the loop ignores cancels. A caller must therefore set
        // the flag and let the blocker end before the flag goes out of scope, or the join in the
        // destructor hangs.
        auto blocker = command([&release, first](TestCommand&) {
            if (first) first();
            while (!release) Sleep(1);
        });
        blocker->start(blocker, false);
        return blocker;
    }
};

// Returns normally once the cancel has been seen, so the work decides how it ends afterwards: by
// completing or by throwing an error of its own. Without a cancel it spins forever.
void waitUntilCanceling(TestCommand& c) {
    while (!c.isCanceling()) Sleep(1);
}

constexpr std::optional<drv::CancelNotice> kNoCancel;
constexpr std::optional<drv::CancelNotice> kSilent = drv::CancelNotice::Silent;
constexpr std::optional<drv::CancelNotice> kTold = drv::CancelNotice::Told;

struct ExecuteCase {
    const char* name;
    TestCommand::Work work;
    std::optional<drv::CancelNotice> cancel;
    int state;
    int code;
    // Expected number of "finished" events, and of events altogether, since no work in the table
    // reports progress.
    int finished;
    const char* logLine;  // nullptr: no error line
};

// The exception decides the code: a CommandException brings its own, a standard exception gives
// 1000, an unknown type 1002, and an abort that nobody asked for 1003. After a cancel, an abort or
// a normal return ends as canceled with code 0, while a real error still wins and fails the
// command.
TEST(Commands, WhatExecuteDoesDecidesStateCodeAndFinishedNotifications) {
    const ExecuteCase cases[] = {
        {"returns", [](TestCommand&) {}, kNoCancel, CommandFinished, 0, 1, nullptr},
        {"driver error", [](TestCommand&) { throw drv::CommandException("phone book full", 1112); }, kNoCancel,
         CommandFailed, 1112, 1, "[ERROR][ERROR][("},
        {"standard exception", [](TestCommand&) { throw std::runtime_error("boom"); }, kNoCancel, CommandFailed,
         1000, 1, "[Command::process()][std::exception]boom"},
        {"other exception", [](TestCommand&) { throw 42; }, kNoCancel, CommandFailed, 1002, 1,
         "[Command::process()][Catch All]"},
        {"aborted without cancel", [](TestCommand&) { throw AbortedException("gave up"); }, kNoCancel,
         CommandFailed, 1003, 1, nullptr},
        {"silent cancel stops the wait", [](TestCommand& c) { untilCancelled(c); }, kSilent, CommandCanceled, 0, 0,
         nullptr},
        {"told cancel stops the wait", [](TestCommand& c) { untilCancelled(c); }, kTold, CommandCanceled, 0, 1,
         nullptr},
        {"told cancel, work completes", [](TestCommand& c) { waitUntilCanceling(c); }, kTold, CommandCanceled, 0, 1,
         nullptr},
        {"told cancel, then driver error",
         [](TestCommand& c) {
             // Waiting for the cancel first fixes the order. Thrown at once, the error could end
             // the command before the test had cancelled it.
             waitUntilCanceling(c);
             throw drv::CommandException("link lost", 1501);
         },
         kTold, CommandFailed, 1501, 1, "[Command::process()]link lost"},
        {"silent cancel, then standard exception",
         [](TestCommand& c) {
             // One "finished" is expected although the cancel is silent: silence covers a canceled
             // end, not a failure that follows the cancel.
             waitUntilCanceling(c);
             throw std::logic_error("late");
         },
         kSilent, CommandFailed, 1000, 1, "[std::exception]late"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        platform::DebugCapture log;
        Recorder sink;
        {
            // The inner block joins the worker on leaving, so sink and log are complete when they
            // are checked. Both are declared outside it because the worker may use them until that
            // join.
            ServedQueue served;
            auto command = served.command(tc.work);
            command->addSink(&sink);
            command->start(command, true);
            if (tc.cancel) {
                // A command cancelled while still queued never runs, which would break the check
                // for one run below. The cancel therefore waits until the work has begun.
                ASSERT_TRUE(eventually([&] { return command->status() == CommandRunning; }));
                command->cancel(*tc.cancel, drv::CancelWait::UntilCanceled);
                // A waiting cancel returns after the command has settled, so the transitional
                // state must be over by now.
                EXPECT_NE(command->status(), CommandCanceling);
            }
            EXPECT_EQ(command->wait(), tc.state);
            EXPECT_EQ(command->lastErrorCode(), tc.code);
            EXPECT_EQ(command->runs, 1);
        }
        EXPECT_EQ(sink.count("finished " + std::to_string(tc.state)), tc.finished);
        // The total is checked as well, so that a second notification carrying a different state
        // cannot slip through.
        EXPECT_EQ(sink.events().size(), static_cast<std::size_t>(tc.finished));
        if (tc.logLine)
            EXPECT_TRUE(log.contains(tc.logLine)) << log.text();
        else
            EXPECT_FALSE(log.contains("[ERROR]")) << log.text();
    }
}

// Work that commits on one side of a stop the test holds it at: a cancel
// at the stop comes before or after the commit.
enum class CommitSide { BeforeTheStop, AfterTheStop };

struct CommitCase {
    const char* name;
    CommitSide commit;
    drv::CancelWait cancelWait;  // a waiting cancel must not wait for work it cannot stop
    bool committed;              // what beginCommit answered
    int state;
};

// In the first row the cancel arrives while the work is held, beginCommit then answers false and
// the command ends canceled. In the second beginCommit has already answered true, so the cancel
// leaves no trace and the command finishes.
TEST(Commands, ACancelBeforeTheCommitCancelsAndOneAfterItLetsTheWorkFinish) {
    const CommitCase cases[] = {
        {"cancel, then commit", CommitSide::AfterTheStop, drv::CancelWait::NoWait, false, CommandCanceled},
        {"commit, then cancel", CommitSide::BeforeTheStop, drv::CancelWait::UntilCanceled, true, CommandFinished},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Two one-way signals: the worker reports through the first that it is at the stop, and
        // the test lets it go on through the second.
        std::promise<void> reached, release;
        auto released = release.get_future();
        std::atomic<bool> committed{false};
        Recorder sink;
        {
            ServedQueue served;
            auto command = served.command([&](TestCommand& c) {
                if (tc.commit == CommitSide::BeforeTheStop) committed = c.beginCommit();
                reached.set_value();
                // Only the test thread can release the work. If the cancel wrongly waited for it,
                // both would be stuck, and the time limit turns that into a reported failure.
                if (released.wait_for(testsupport::kStuckLimit) != std::future_status::ready)
                    ADD_FAILURE() << "the work was not released from its stop";
                if (tc.commit == CommitSide::AfterTheStop) committed = c.beginCommit();
            });
            command->addSink(&sink);
            command->start(command, true);
            if (reached.get_future().wait_for(testsupport::kStuckLimit) != std::future_status::ready)
                testsupport::endStuckTest("the work did not reach its stop", testsupport::kStuckLimit);
            command->cancel(drv::CancelNotice::Told, tc.cancelWait);
            // Checked while the work is still held, so the answer depends on the cancel and the
            // commit alone and not on how fast the work ends.
            EXPECT_EQ(command->isCanceling(), !tc.committed);
            release.set_value();
            EXPECT_EQ(command->wait(), tc.state);
            EXPECT_EQ(command->lastErrorCode(), 0);
        }
        EXPECT_EQ(committed, tc.committed);
        EXPECT_EQ(sink.events(), std::vector<std::string>{"finished " + std::to_string(tc.state)});
    }
}

TEST(Commands, ErrorLineOfADriverErrorNamesPlaceAndText) {
    platform::DebugCapture log;
    {
        ServedQueue served;  // joined before the log is read
        auto command = served.command([](TestCommand&) { throw drv::CommandException("phone book full", 1112); });
        command->start(command, true);
        command->wait();
    }
    const std::string text = log.text();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The place after the bracket is left open.
    EXPECT_EQ(text.rfind("[ERROR][ERROR][(", 0), 0u) << text;
    EXPECT_NE(text.find(")][Command::process()]phone book full"), std::string::npos) << text;
}

TEST(Commands, StartIsRefusedWhenRunOrFinishedAndAFailedSubmissionLeavesItReady) {
    drv::CommandProcessor stopped(1);
    auto never = std::make_shared<TestCommand>(TestCommand::Work{}, &stopped);
    EXPECT_EQ(never->wait(), CommandReady);  // never started: settled at once
    // The second attempt shows that the first left no mark: it must fail for the stopped queue
    // again, not as a command already run.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            never->start(never, true);
            FAIL() << "start on a stopped queue";
        } catch (const drv::CommandException& e) {
            EXPECT_STREQ(e.what(), "CommandProcessor has stopped");
            EXPECT_EQ(e.code(), 1000);
        }
        EXPECT_EQ(never->status(), CommandReady);
    }

    ServedQueue served;
    std::atomic<bool> release{false};
    auto blocker = served.startBlocker(release);
    auto queued = served.command();
    queued->start(queued, false);
    auto expectRefusal = [](const std::shared_ptr<TestCommand>& c, const char* text) {
        try {
            c->start(c, false);
            ADD_FAILURE() << "second start accepted";
        } catch (const drv::CommandException& e) {
            EXPECT_STREQ(e.what(), text);
            EXPECT_EQ(e.code(), 1000);
        }
    };
    expectRefusal(queued, "Command already run");
    expectRefusal(blocker, "Command already run");
    release = true;
    EXPECT_EQ(queued->wait(), CommandFinished);
    expectRefusal(queued, "Command already finished");
    EXPECT_EQ(queued->status(), CommandFinished);
    // Called directly on the test thread, past the queue, so the command's own state has to
    // prevent a second run.
    queued->process();  // a final state: nothing runs again
    EXPECT_EQ(queued->runs, 1);
}

// Posts a message to the test thread's window and counts its handling there.
struct ThreadMessages : MessageHandler {
    DispatchWindow window;
    std::atomic<int> handled{0};
    DWORD handlerThread = 0;
    std::function<void()> onMessage;
    static constexpr UINT kMessage = WM_USER + 7;
    ThreadMessages() { window.addHandler(kMessage, this); }
    bool handleMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
        handlerThread = GetCurrentThreadId();
        ++handled;
        if (onMessage) onMessage();
        *result = 0;
        return true;
    }
    // Posting only queues the message and returns, so a worker may call this. The handler runs
    // when the thread that created the window next dispatches messages.
    void post() { PostMessageA(window.hwnd(), kMessage, 0, 0); }
};

TEST(Commands, SecondStartWithWaitReturnsAfterTheFirstWasProcessedAndKeepsDispatching) {
    ThreadMessages messages;
    std::atomic<bool> release{false};
    messages.onMessage = [&] { release = true; };
    ServedQueue served;
    // The first command finishes only once the waiting thread has handled
    // the message it posts: proof that the wait dispatches.
    auto first = served.command([&](TestCommand&) {
        messages.post();
        while (!release) Sleep(1);
    });
    first->start(first, true);
    auto second = served.command();
    // A running command still takes up the queue's single place, so this start waits for the first
    // to end. The first waits for the flag, and the flag waits for the message: a wait without
    // dispatching would never return.
    second->start(second, true);
    EXPECT_EQ(first->status(), CommandFinished);
    EXPECT_EQ(messages.handled, 1);
    EXPECT_EQ(messages.handlerThread, GetCurrentThreadId());
    EXPECT_EQ(second->wait(), CommandFinished);

    // Without wait a command is queued at once, beyond the capacity.
    release = false;
    auto third = served.command([&](TestCommand&) {
        while (!release) Sleep(1);
    });
    third->start(third, true);
    auto fourth = served.command();
    auto fifth = served.command();
    fourth->start(fourth, false);
    fifth->start(fifth, false);
    // One command at the worker and two behind it, although the capacity is 1.
    EXPECT_EQ(served.queue.count(), 3);
    release = true;
    EXPECT_EQ(fifth->wait(), CommandFinished);
}

TEST(Commands, QueuedCommandCancelledWithNotifyEndsCanceledWithOneFinishedAndNeverRuns) {
    ServedQueue served;
    std::atomic<bool> release{false};
    auto blocker = served.startBlocker(release);
    auto queued = served.command();
    Recorder sink;
    queued->addSink(&sink);
    queued->start(queued, false);
    // A waiting cancel would hang here: the worker is held by the blocker, and the flag that frees
    // it is set further down. The command stays in the canceling state until the worker reaches
    // it.
    queued->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
    EXPECT_EQ(queued->status(), CommandCanceling);
    release = true;
    EXPECT_EQ(queued->wait(), CommandCanceled);
    EXPECT_EQ(queued->runs, 0);
    EXPECT_EQ(queued->lastErrorCode(), 0);
    EXPECT_EQ(sink.events(), std::vector<std::string>{"finished 6"});
    // A cancel after the end changes nothing.
    queued->cancel(drv::CancelNotice::Told, drv::CancelWait::UntilCanceled);
    EXPECT_EQ(queued->status(), CommandCanceled);
    EXPECT_EQ(sink.events().size(), 1u);
}

TEST(Commands, StopCancelsQueuedCommandsSilentlyAndRefusesAWaitingAdd) {
    ServedQueue served;
    Recorder sink;
    auto running = served.command([](TestCommand& c) { untilCancelled(c); });
    running->addSink(&sink);
    running->start(running, true);
    ASSERT_TRUE(eventually([&] { return running->status() == CommandRunning; }));
    std::vector<std::shared_ptr<TestCommand>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(served.command());
        queued.back()->addSink(&sink);
        queued.back()->start(queued.back(), false);
    }
    auto blocked = served.command();
    std::string refusal;
    // This start blocks for lack of room, so it needs its own thread. The refusal text needs no
    // lock because it is read after the join.
    Thread adder([&] {
        try {
            blocked->start(blocked, true);
        } catch (const drv::CommandException& e) {
            refusal = e.what();
        }
    });
    // The submitting state shows that the start is under way. Stopping earlier would test a start
    // on a stopped queue instead of one that is interrupted.
    ASSERT_TRUE(eventually([&] { return blocked->status() == drv::CommandSubmitting; }));

    served.queue.stop();
    adder.join();

    EXPECT_EQ(served.queue.count(), 0);
    EXPECT_TRUE(served.queue.isStopped());
    // Read without a wait, so stop() must not return before the running command has ended.
    EXPECT_EQ(running->status(), CommandCanceled);
    for (const auto& c : queued) {
        EXPECT_EQ(c->status(), CommandCanceled);
        EXPECT_EQ(c->runs, 0);
    }
    EXPECT_TRUE(sink.events().empty());
    EXPECT_EQ(refusal, "CommandProcessor has stopped");
    EXPECT_EQ(blocked->status(), CommandReady);
}

TEST(Commands, OneWorkerServesTwoQueuesInArrivalOrder) {
    drv::MultiCommandProcessor worker;
    drv::CommandProcessor a(1), b(1);
    for (auto* q : {&a, &b}) {
        worker.attach(q);
        q->restart();
    }
    std::mutex mutex;
    std::vector<std::string> order;
    auto named = [&](drv::CommandProcessor& q, std::string name) {
        return std::make_shared<TestCommand>(
            [&, name](TestCommand&) {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(name);
            },
            &q);
    };
    auto a1 = named(a, "A1"), b1 = named(b, "B1"), a2 = named(a, "A2"), b2 = named(b, "B2");
    // All four are queued before the worker thread exists, which fixes their arrival order.
    // Serving one queue to its end first would give A1, A2, B1, B2.
    for (const auto& c : {a1, b1, a2, b2}) c->start(c, false);
    EXPECT_EQ(worker.pendingCount(), 4);
    Thread thread([&] { worker.run(); });
    // B2 arrived last, so its end means the other three are done and the stop cancels nothing.
    EXPECT_EQ(b2->wait(), CommandFinished);
    worker.stop();
    thread.join();
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "B1", "A2", "B2"}));
    EXPECT_EQ(worker.pendingCount(), 0);
    // The queues are destroyed before the worker, which was declared first, so it must let go of
    // them here.
    for (auto* q : {&a, &b}) worker.detach(q);
}

// A cancel that arrives through a dispatched message while the command's
// own start still waits for room must not wait for a worker that cannot
// reach the command.
TEST(Commands, CancelDispatchedDuringItsOwnStartDoesNotDeadlock) {
    ThreadMessages messages;
    ServedQueue served;
    std::atomic<bool> release{false};
    auto blocker = served.command([&](TestCommand&) {
        messages.post();
        while (!release) Sleep(1);
    });
    auto waiting = served.command();
    Recorder sink;
    waiting->addSink(&sink);
    messages.onMessage = [&] {
        // The flag is set only after this call returns, and the sole worker is held until then.
        // The cancel has to settle the command itself, on this thread.
        waiting->cancel(drv::CancelNotice::Told, drv::CancelWait::UntilCanceled);
        release = true;
    };
    blocker->start(blocker, true);
    waiting->start(waiting, true);
    EXPECT_EQ(messages.handled, 1);
    EXPECT_EQ(waiting->status(), CommandCanceled);
    EXPECT_EQ(sink.events(), std::vector<std::string>{"finished 6"});
    // Once the queue is empty the worker can no longer pick the command up, which makes the count
    // of zero runs final.
    ASSERT_TRUE(eventually([&] { return served.queue.isEmpty(); }));
    EXPECT_EQ(waiting->runs, 0);
    EXPECT_EQ(blocker->wait(), CommandFinished);
}

TEST(Commands, ProgressReachesEverySinkOnce) {
    ServedQueue served;
    Recorder one, two;
    auto command = served.command([](TestCommand& c) {
        c.notifyProgress(1, 3);
        c.notifyProgress(3, 3);
    });
    command->addSink(&one);
    // Adding the same sink twice must not double its events, and the sink removed before the start
    // must not even hear of the end.
    command->addSink(&one);
    command->addSink(&two);
    command->removeSink(&two);
    command->start(command, true);
    command->wait();
    EXPECT_EQ(one.events(), (std::vector<std::string>{"progress 1/3", "progress 3/3", "finished 4"}));
    EXPECT_TRUE(two.events().empty());
}

}  // namespace
}  // namespace coretest
