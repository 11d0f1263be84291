// Message queues, hidden windows and posting across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace {

// What the window procedure recorded: message number and lParam, in order of arrival.
struct Seen {
    std::vector<std::pair<UINT, LPARAM>> messages;
};

// Ties a window to its Seen record. The pointer passed at creation arrives with WM_NCCREATE and is
// kept in the window's user data, where later messages find it. Only messages from WM_USER up are
// recorded, so creation and destruction leave no entries.
LRESULT CALLBACK_recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Returning TRUE lets the creation continue; zero would cancel it.
        return TRUE;
    }
    if (msg >= WM_USER) {
        auto* seen = reinterpret_cast<Seen*>(GetWindowLongA(hwnd, GWL_USERDATA));
        if (seen) seen->messages.emplace_back(msg, lParam);
        return static_cast<LRESULT>(wParam);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Gives each test one window whose messages land in seen. The window keeps a plain pointer to that
// member, so it must be gone before the fixture is.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXA wc;
        wc.lpfnWndProc = CALLBACK_recordingProc;
        wc.lpszClassName = "PlatformTestClass";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        // The class was registered in mixed case and is named in lower case here, so each test
        // also relies on class names ignoring case.
        hwnd = CreateWindowExA(0, "platformtestclass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &seen);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override {
        // The window has to go first, because a class with live windows cannot be unregistered.
        // Some tests destroy it themselves, hence the check.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        UnregisterClassA("PlatformTestClass", nullptr);
    }
    void pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    Seen seen;
    HWND hwnd = nullptr;
};

TEST_F(WindowFixture, PostedMessagesReachTheProcedureInOrderOnTheOwnerThread) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 0, i));
    EXPECT_TRUE(seen.messages.empty());  // nothing runs before the owner dispatches
    pump();
    ASSERT_EQ(seen.messages.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seen.messages[i].second, i);
}

TEST_F(WindowFixture, PostToDestroyedWindowFailsAndFreesWhatItCarried) {
    static std::atomic<int> disposed{0};
    disposed = 0;
    // The carried int belongs to the message until this runs. The counter is static, so the lambda
    // needs no capture.
    auto dispose = [](UINT, WPARAM, LPARAM l) {
        delete reinterpret_cast<int*>(l);
        ++disposed;
    };
    // One message is still queued when the window goes, one is posted after.
    ASSERT_TRUE(platform::postMessageOwned(hwnd, WM_USER, 0, reinterpret_cast<LPARAM>(new int(1)), dispose));
    // Destroying the window discards its queued message, and that must free the first int: the
    // count goes to 1 without any dispatch.
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(disposed, 1);
    // The failed post still takes ownership and disposes of its int at once, so the caller must
    // not free it again.
    EXPECT_FALSE(platform::postMessageOwned(hwnd, WM_USER, 0, reinterpret_cast<LPARAM>(new int(2)), dispose));
    EXPECT_EQ(disposed, 2);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
    pump();
    EXPECT_TRUE(seen.messages.empty());
}

TEST_F(WindowFixture, HandlesAreNeverReused) {
    HWND first = hwnd;
    DestroyWindow(first);
    // Stored in the fixture's member so that TearDown destroys the new window.
    hwnd = CreateWindowExA(0, "PlatformTestClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &seen);
    EXPECT_NE(hwnd, first);
    EXPECT_FALSE(IsWindow(first));
    HANDLE e1 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(e1);
    HANDLE e2 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(e1, e2);
    // A closed handle stays invalid even though another event was created since, so a stale handle
    // cannot reach the newer object.
    EXPECT_EQ(WaitForSingleObject(e1, 0), WAIT_FAILED);
    CloseHandle(e2);
}

TEST_F(WindowFixture, ClassWithLiveWindowsCannotBeUnregistered) {
    EXPECT_FALSE(UnregisterClassA("PlatformTestClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
}

TEST_F(WindowFixture, WorkersPostWhileOwnerWaitsWithMessageWait) {
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([this, s] {
            // Each sender uses its own message number, WM_USER + 1 + s, which later tells the
            // senders apart.
            for (int i = 0; i < kEach; ++i) PostMessageA(hwnd, WM_USER + 1 + s, 0, i);
        });
    size_t expected = kSenders * kEach;
    while (seen.messages.size() < expected) {
        // With no handles to wait for, WAIT_OBJECT_0 itself means that input has arrived. One
        // wake-up may stand for many messages, so pump empties the queue before the next wait.
        DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT);
        ASSERT_EQ(r, WAIT_OBJECT_0) << "no input within 5 s";
        pump();
    }
    for (auto& t : senders) t.join();
    std::vector<LPARAM> last(kSenders, -1);
    for (auto& [msg, value] : seen.messages) {
        int s = static_cast<int>(msg - WM_USER - 1);
        // Senders may interleave freely, but each one's values must run 0, 1, 2 and so on.
        // Starting from -1 makes 0 the only valid first value, and a gap or a repeat fails as
        // well.
        EXPECT_EQ(value, last[s] + 1) << "sender " << s << " out of order";
        last[s] = value;
    }
}

TEST(KernelObjects, SemaphoreRespectsItsMaximum) {
    HANDLE s = CreateSemaphoreA(nullptr, 0, 2, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    // The count is already at its maximum of 2, so this release is refused and adds nothing:
    // exactly two waits succeed below.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    CloseHandle(s);
}

TEST(KernelObjects, EventsAutoAndManualReset) {
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    // The successful wait above reset the event. The manual event further down stays signalled
    // after a wait.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread setter([manual] { SetEvent(manual); });
    EXPECT_EQ(WaitForSingleObject(manual, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(autoEvent);
    CloseHandle(manual);
}

TEST(KernelObjects, MutexIsRecursiveAndAbandonedWhenItsOwnerEnds) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    std::thread owner([m] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // again, same owner
        // Two waits but one release, so the thread ends while still owning the mutex once.
        EXPECT_TRUE(ReleaseMutex(m));
    });
    owner.join();
    // An abandoned mutex still passes to the waiter, which is why the release that follows
    // succeeds.
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    // The ownership count is back at zero, so there is nothing left to release.
    EXPECT_FALSE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(KernelObjects, ThreadHandleSignalsItsEndAndExitCode) {
    HANDLE t = CreateThread(nullptr, 0, [](void*) -> DWORD { return 7; }, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
}

TEST(KernelObjects, TimedWaitRunsOut) {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    // Neither the event nor any message ends this wait, so it must time out like the plain one.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(KernelObjects, MessageWaitReportsInputBeforeTheObject) {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessageA(self, WM_USER, 0, 0); });
    // Input is reported as the index after the last handle: with one handle that is 1, while 0
    // would be the event, which is never set.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    // A message posted to a thread belongs to no window.
    EXPECT_EQ(msg.hwnd, nullptr);
    CloseHandle(e);
}

}  // namespace
