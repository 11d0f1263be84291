// Waits that keep the waiting thread's window messages flowing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "comm/Abortable.h"
#include "comm/DispatchWindow.h"
#include "comm/ThreadPrimitives.h"
#include "platform/debug.h"
#include "testsupport/BoundedWait.h"
#include "testsupport/ThreadState.h"

using comm::Abortable;
using comm::AbortedException;
using comm::Condition;
using comm::DispatchWindow;
using comm::LockError;
using comm::MessageHandler;
using comm::Mutex;
using comm::PumpingWait;
using comm::Thread;
using comm::TimedMutex;

using namespace std::chrono_literals;

namespace {

// Records the messages its window receives, by sender and sequence number.
struct Recorder : MessageHandler {
    // No lock guards this list: the handler runs on the thread that owns the window, and the tests
    // read it on that same thread.
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    bool handleMessage(UINT, WPARAM sender, LPARAM seq, LRESULT* result) override {
        seen.emplace_back(sender, seq);
        *result = 0;
        return true;
    }
};

constexpr UINT kMsg = WM_USER + 42;
constexpr int kSenders = 3;
constexpr int kEach = 50;

// The senders may interleave freely; only the order within one sender counts. The size is asserted
// first, so with 3 senders of 50 messages anything but 150 entries ends the check here.
void expectAllInOrder(const Recorder& r) {
    ASSERT_EQ(r.seen.size(), static_cast<size_t>(kSenders * kEach));
    // Starting at -1 makes 0 the first number expected from each sender. If a sender's numbers
    // arrive as 0, 1, 3, the 3 fails against 1 + 1 = 2.
    std::vector<LPARAM> last(kSenders, -1);
    for (auto [sender, seq] : r.seen) {
        EXPECT_EQ(seq, last[sender] + 1) << "sender " << sender;
        // Taking over the number even after a mismatch makes one gap report one failure instead of
        // failing every later message too.
        last[sender] = seq;
    }
}

// kSenders workers, each posting kEach numbered messages to one window.
struct Senders {
    std::vector<std::thread> threads;
    // The window handle and sender number are captured by value, because the threads run on after
    // the loop variable and the constructor's parameter are gone.
    Senders(HWND hwnd) {
        for (int s = 0; s < kSenders; ++s)
            threads.emplace_back([hwnd, s] {
                for (int i = 0; i < kEach; ++i) PostMessageA(hwnd, kMsg, s, i);
            });
    }
    // Must be called before the object is destroyed: destroying a std::thread that is still
    // joinable terminates the process.
    void join() {
        for (auto& t : threads) t.join();
    }
};

// Ends the wait once every message was seen. It runs in the waiting thread's
// window procedure, so the wait can only end if it dispatched them.
struct EndWhenAllSeen : MessageHandler {
    Recorder& recorder;
    std::function<void()> end;
    EndWhenAllSeen(Recorder& r, std::function<void()> e) : recorder(r), end(std::move(e)) {}
    bool handleMessage(UINT m, WPARAM w, LPARAM l, LRESULT* res) override {
        recorder.handleMessage(m, w, l, res);
        // Comparing for equality calls the end action once, on the 150th message, and not again
        // should more arrive.
        if (recorder.seen.size() == static_cast<size_t>(kSenders * kEach)) end();
        return true;
    }
};

// The chain closes only through dispatching: the 150th message sets wake, the notifier then sets
// done and notifies, and the wait ends. A wait that held the messages back would leave wake false
// and never return.
TEST(PumpingWaits, ConditionWaitDispatchesMessagesInPostingOrder) {
    DispatchWindow window;
    Recorder recorder;
    Mutex mutex;
    Condition condition;
    bool done = false;
    std::atomic<bool> wake{false};
    EndWhenAllSeen ender(recorder, [&] { wake = true; });
    window.addHandler(kMsg, &ender);
    Senders senders(window.hwnd());
    std::thread notifier([&] {
        while (!wake) std::this_thread::sleep_for(1ms);
        // Changing done under the mutex keeps the notification from falling between the waiter's
        // check of done and its wait, where it would be lost.
        Mutex::scoped_lock lock(mutex);
        done = true;
        condition.notifyOne();
    });
    {
        Mutex::scoped_lock lock(mutex);
        while (!done) condition.wait(lock);
    }
    senders.join();
    notifier.join();
    expectAllInOrder(recorder);
}

TEST(PumpingWaits, ThreadJoinDispatchesMessages) {
    DispatchWindow window;
    Recorder recorder;
    HWND hwnd = window.hwnd();
    // Atomic because the worker polls the count while the joining thread raises it. The worker
    // holds its own reference to it through the captured shared pointer.
    auto seen = std::make_shared<std::atomic<size_t>>(0);
    struct Counting : MessageHandler {
        Recorder& r;
        std::atomic<size_t>& n;
        Counting(Recorder& recorder, std::atomic<size_t>& count) : r(recorder), n(count) {}
        bool handleMessage(UINT m, WPARAM w, LPARAM l, LRESULT* res) override {
            r.handleMessage(m, w, l, res);
            // Counted after recording, so once the worker sees 150 the recorder already holds all
            // of them.
            ++n;
            return true;
        }
    } counting(recorder, *seen);
    window.addHandler(kMsg, &counting);
    // The worker ends only after the joining thread dispatched every message.
    Thread worker([hwnd, seen] {
        Senders senders(hwnd);
        // Posting does not wait for a message to be handled, so the senders can finish before any
        // dispatch. The loop that follows is what ties the worker's end to the dispatching.
        senders.join();
        while (*seen < static_cast<size_t>(kSenders * kEach)) std::this_thread::sleep_for(1ms);
    });
    worker.join();
    EXPECT_FALSE(worker.joinable());
    expectAllInOrder(recorder);
}

// The owner keeps the mutex until all messages were seen, and the test's thread tries to lock only
// after held is set. Its lock therefore has to wait, and can succeed only by dispatching during
// that wait.
TEST(PumpingWaits, TimedMutexLockDispatchesMessages) {
    DispatchWindow window;
    Recorder recorder;
    TimedMutex mutex;
    std::atomic<bool> held{false}, allSeen{false};
    EndWhenAllSeen ender(recorder, [&] { allSeen = true; });
    window.addHandler(kMsg, &ender);
    HWND hwnd = window.hwnd();
    std::thread owner([&] {
        TimedMutex::scoped_lock lock(mutex);
        held = true;
        Senders senders(hwnd);
        senders.join();
        while (!allSeen) std::this_thread::sleep_for(1ms);
    });
    while (!held) std::this_thread::sleep_for(1ms);
    { TimedMutex::scoped_lock lock(mutex); }
    owner.join();
    expectAllInOrder(recorder);
}

TEST(PumpingWaits, AbortableSleepDispatchesMessages) {
    DispatchWindow window;
    Recorder recorder;
    Abortable abortable;
    // The abort comes from the sleeping thread itself, out of a handler that the sleep dispatched.
    // A sleep that dispatched nothing would not be aborted, and the expected exception would be
    // missing.
    EndWhenAllSeen ender(recorder, [&] { abortable.abort(); });
    window.addHandler(kMsg, &ender);
    Senders senders(window.hwnd());
    EXPECT_THROW(abortable.sleep(30), AbortedException);
    senders.join();
    expectAllInOrder(recorder);
}

// A plain Mutex differs from the pumping waits: a message posted while the thread waits for the
// lock stays in the queue until the thread fetches it later.
TEST(PumpingWaits, MutexWaitDispatchesNothing) {
    DispatchWindow window;
    Recorder recorder;
    window.addHandler(kMsg, &recorder);
    Mutex mutex;
    std::atomic<bool> held{false}, posted{false}, locking{false};
    HWND hwnd = window.hwnd();
    const pid_t self = testsupport::currentThreadId();
    std::thread owner([&] {
        Mutex::scoped_lock lock(mutex);
        held = true;
        PostMessageA(hwnd, kMsg, 0, 0);
        posted = true;
        // Released only once the test's thread waits for it, with the
        // message waiting.
        while (!locking) std::this_thread::sleep_for(1ms);
        // The flag alone shows only that the lock is about to be tried. Seeing the thread blocked
        // confirms the wait, and checking for that before the flag could mistake the sleep in its
        // polling loop for it.
        EXPECT_TRUE(testsupport::waitUntilBlocked(self));
    });
    while (!held) std::this_thread::sleep_for(1ms);
    {
        locking = true;
        Mutex::scoped_lock lock(mutex);
        // The owner sets posted before it releases the mutex, so the message was already queued
        // when this lock succeeded. The empty recorder then means that it was held back, not that
        // it came late.
        EXPECT_TRUE(posted);
        EXPECT_TRUE(recorder.seen.empty());
    }
    owner.join();
    // Draining the queue by hand shows that the message was delayed and not lost. The null window
    // takes messages for any window of this thread.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(recorder.seen.size(), 1u);
}

TEST(PumpingWaits, ZeroTimeoutReturnsAtOnceAfterDispatching) {
    DispatchWindow window;
    Recorder recorder;
    window.addHandler(kMsg, &recorder);
    // A manual-reset event that starts unsignalled and is never set, so a wait on it can end only
    // by its timeout.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(PumpingWait(never, 0), WAIT_TIMEOUT);
    PostMessageA(window.hwnd(), kMsg, 0, 0);
    // Dispatching a message does not count as success: the result is still a timeout, although the
    // handler ran during the call.
    EXPECT_EQ(PumpingWait(never, 0), WAIT_TIMEOUT);
    EXPECT_EQ(recorder.seen.size(), 1u);
    CloseHandle(never);
}

TEST(Conditions, NotifyOneWakesOneNotifyAllWakesEveryWaiter) {
    Mutex mutex;
    Condition condition;
    int woken = 0;
    int entered = 0;
    pid_t ids[3] = {};
    bool wokenOnes[3] = {};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&, i] {
            Mutex::scoped_lock lock(mutex);
            ids[i] = testsupport::currentThreadId();
            ++entered;
            // The wait stands outside any loop that checks a condition, so each return from it
            // counts as one wake-up.
            condition.wait(lock);
            ++woken;
            wokenOnes[i] = true;
        });
    // Reads a counter under the mutex. A waiter raises entered while holding the mutex and gives
    // it up only inside its wait, so reading 3 here means that all three are waiting.
    auto count = [&](int& v) {
        Mutex::scoped_lock lock(mutex);
        return v;
    };
    while (count(entered) < 3) std::this_thread::sleep_for(1ms);
    condition.notifyOne();
    while (count(woken) < 1) std::this_thread::sleep_for(1ms);
    // The two others still wait; one woken too would be running or gone.
    for (int i = 0; i < 3; ++i) {
        Mutex::scoped_lock lock(mutex);
        const bool wasWoken = wokenOnes[i];
        const pid_t id = ids[i];
        // Released before the check, because a waiter woken by mistake needs the mutex to leave
        // its wait. Were it held here, that waiter would block on it and pass for one still
        // waiting.
        lock.unlock();
        if (!wasWoken) {
            EXPECT_TRUE(testsupport::waitUntilBlocked(id, 2s)) << "waiter " << i;
        }
    }
    EXPECT_EQ(count(woken), 1);
    condition.notifyAll();
    for (auto& t : waiters) t.join();
    // Read without the mutex, since all waiters have been joined.
    EXPECT_EQ(woken, 3);
}

// A condition keeps no memory of notifications: both calls come before the wait, which still runs
// out after 50 ms. The lock is held again on return, also after a timeout.
TEST(Conditions, NotificationWithoutWaiterIsLost) {
    Mutex mutex;
    Condition condition;
    condition.notifyOne();
    condition.notifyAll();
    Mutex::scoped_lock lock(mutex);
    EXPECT_FALSE(condition.timedWait(lock, std::chrono::steady_clock::now() + 50ms));
    EXPECT_TRUE(lock.locked());
}

TEST(Conditions, TimedWaitRunsOutOrIsNotified) {
    Mutex mutex;
    Condition condition;
    Mutex::scoped_lock lock(mutex);
    // A deadline that already passed makes one zero wait.
    EXPECT_FALSE(condition.timedWait(lock, std::chrono::steady_clock::now() - 1s));
    const pid_t self = testsupport::currentThreadId();
    std::thread notifier([&] {
        // Once the test's thread waits (the mutex is free then).
        EXPECT_TRUE(testsupport::waitUntilBlocked(self));
        Mutex::scoped_lock l(mutex);
        condition.notifyOne();
    });
    EXPECT_TRUE(condition.timedWait(lock, std::chrono::steady_clock::now() + 10s));
    // Unlocked before the join: had the wait timed out, the notifier might still need the mutex,
    // and joining it with the lock held would never end.
    lock.unlock();
    notifier.join();
}

TEST(Conditions, TimedOutWaiterDoesNotStealALaterSignal) {
    // A waiter that gave up leaves a slot that the next notification must
    // discount; the live waiter still gets its signal.
    TimedMutex mutex;
    Condition condition;
    {
        TimedMutex::scoped_lock lock(mutex);
        EXPECT_FALSE(condition.timedWait(lock, std::chrono::steady_clock::now() + 10ms));
    }
    std::atomic<bool> entered{false}, woken{false};
    std::thread waiter([&] {
        TimedMutex::scoped_lock lock(mutex);
        entered = true;
        // This wait has no deadline, so a signal spent on the slot of the waiter that gave up
        // would leave the thread here and the join below hanging.
        condition.wait(lock);
        woken = true;
    });
    while (!entered) std::this_thread::sleep_for(1ms);
    { TimedMutex::scoped_lock lock(mutex); }  // the waiter has released it: it waits
    condition.notifyOne();
    waiter.join();
    EXPECT_TRUE(woken);
}

// A timed wait on another thread that is notified once it waits; whether it
// ended by the signal (not by its distant deadline).
bool notifiedTimedWait(TimedMutex& mutex, Condition& condition, bool all) {
    std::atomic<bool> entered{false}, signalled{false};
    std::thread waiter([&] {
        TimedMutex::scoped_lock lock(mutex);
        entered = true;
        // True only when a signal ended the wait; reaching the 10 s deadline gives false, which
        // the caller sees as a lost notification.
        signalled = condition.timedWait(lock, std::chrono::steady_clock::now() + 10s);
    });
    while (!entered) std::this_thread::sleep_for(1ms);
    {
        TimedMutex::scoped_lock lock(mutex);  // the waiter has released it: it waits
        all ? condition.notifyAll() : condition.notifyOne();
    }
    waiter.join();
    return signalled;
}

// The same, bounded: a waiter stuck where nothing ends it (entering its
// wait, past its own deadline) fails the test instead of hanging it.
bool notifiedTimedWaitEnds(TimedMutex& mutex, Condition& condition, bool all) {
    return testsupport::finishWithin([&] { return notifiedTimedWait(mutex, condition, all); },
                                     std::string("a timed wait notified by ") + (all ? "notify all" : "notify one") +
                                         " did not end, by the signal nor by its 10-s deadline");
}

// Waiters that timed out are booked as gone and later discounted; booked
// wrong, a notification goes to nobody and a later waiter sleeps to its
// deadline, or cannot even enter its wait.
TEST(Conditions, WaitersThatTimedOutAreDiscountedByLaterNotifications) {
    // Leaves one timed-out waiter booked on the condition: nobody notifies, so the 10 ms run out.
    const auto timedOut = [](TimedMutex& mutex, Condition& condition) {
        TimedMutex::scoped_lock lock(mutex);
        EXPECT_FALSE(condition.timedWait(lock, std::chrono::steady_clock::now() + 10ms));
    };
    {
        SCOPED_TRACE("timed out, then notify one with nobody waiting");
        TimedMutex mutex;
        Condition condition;
        timedOut(mutex, condition);
        condition.notifyOne();
        EXPECT_TRUE(notifiedTimedWaitEnds(mutex, condition, false));
        // The second round starts from the bookkeeping the first one left, so a miscount that the
        // first round survives can still show here.
        EXPECT_TRUE(notifiedTimedWaitEnds(mutex, condition, false));
    }
    {
        SCOPED_TRACE("timed out, then one live waiter and notify all");
        // A new mutex and condition, so that nothing booked in the case before carries over.
        TimedMutex mutex;
        Condition condition;
        timedOut(mutex, condition);
        EXPECT_TRUE(notifiedTimedWaitEnds(mutex, condition, true));
        // Alternating all, one, all checks that neither kind of notification leaves a count behind
        // that misleads the next.
        EXPECT_TRUE(notifiedTimedWaitEnds(mutex, condition, false));
        EXPECT_TRUE(notifiedTimedWaitEnds(mutex, condition, true));
    }
}

TEST(Conditions, WaitWithUnlockedLockThrows) {
    Mutex mutex;
    Condition condition;
    // The false makes a lock object that does not hold the mutex yet. Waiting needs a held lock,
    // as the wait has to release it.
    Mutex::scoped_lock lock(mutex, false);
    EXPECT_THROW(condition.wait(lock), LockError);
    lock.lock();
    // Locking twice through the same object throws instead of blocking the thread on itself.
    EXPECT_THROW(lock.lock(), LockError);
    lock.unlock();
    EXPECT_THROW(lock.unlock(), LockError);
    // The check above has shown that this call throws, so the handler is reached and the text
    // compared.
    try {
        lock.unlock();
    } catch (const LockError& e) {
        EXPECT_STREQ(e.what(), "boost::lock_error");
    }
}

TEST(Threads, CallableThatThrowsEndsItsThreadAndLeavesOneErrorLine) {
    // Set up before the thread starts, so that the error line it writes is captured; the join
    // makes sure the line is complete before it is read.
    platform::DebugCapture capture;
    Thread t([] { throw std::runtime_error("worker failed"); });
    t.join();
    auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 1u);
    // The text is matched in two parts, leaving what stands between the parentheses open.
    EXPECT_NE(pieces[0].find("[ERROR][ERROR][("), std::string::npos);
    EXPECT_NE(pieces[0].find(")][Thread::run()]worker failed\n"), std::string::npos);
}

TEST(Threads, UnjoinedThreadRunsOn) {
    // The thread goes on only after its object is gone.
    auto release = std::make_shared<std::promise<void>>();
    // Shared with the worker, so the promise exists for as long as the thread may still fulfil it.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    {
        std::shared_future<void> released = release->get_future().share();
        // The object goes out of scope without a join while its thread waits for the release, so
        // the thread cannot have finished before.
        Thread t([released, finished] {
            released.wait();
            finished->set_value();
        });
    }
    release->set_value();
    // The limit turns a thread that died with its object into a failure instead of a hang.
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
}

}  // namespace
