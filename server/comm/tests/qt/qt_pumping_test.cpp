// The GUI thread of a Qt program keeps both event systems alive: Qt's events
// run during a pumping wait, and posted messages run inside Qt's loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

#include "comm/DispatchWindow.h"
#include "comm/ThreadPrimitives.h"
#include "platform/qt_glue.h"

using comm::DispatchWindow;
using comm::MessageHandler;
using comm::PumpingWait;
using comm::Thread;

namespace {

// Runs the GUI thread by three routes, a pumping wait, a Qt event loop and a single processEvents
// call, and checks that timers and posted messages get through by each. One QApplication is
// created for the suite and the glue is installed after it. The message tests register a handler
// on a DispatchWindow, post to its handle and count what arrives. Where a loop waits for a
// message, a timer ends it with code 1, so a lost message fails the test instead of hanging it.
class QtGlue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and needs argv for as long as it lives, so these
        // are static and not locals of the set-up call.
        static int argc = 1;
        static char name[] = "comm_qt_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        platform::installQtGlue();
    }
    static QApplication* app;
};
QApplication* QtGlue::app = nullptr;

struct Counter : MessageHandler {
    int seen = 0;
    QEventLoop* loop = nullptr;
    bool handleMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
        ++seen;
        *result = 0;
        // quit() makes exec() return 0, which tells an arrived message from the timer's exit(1).
        if (loop) loop->quit();
        return true;
    }
};

TEST_F(QtGlue, QtTimerFiresDuringAPumpingWait) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool fired = false;
    QTimer::singleShot(20, [&] {
        fired = true;
        SetEvent(done);
    });
    EXPECT_EQ(PumpingWait(done, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(fired);
    // A wait that runs out still let Qt work meanwhile.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Nothing signals this event, so the wait lasts its full 200 ms. A 10 ms ticker could fire
    // about 20 times in that span; asking for more than 3 leaves room for a slow machine.
    EXPECT_EQ(PumpingWait(never, 200), WAIT_TIMEOUT);
    EXPECT_GT(ticks, 3);
    CloseHandle(never);
    CloseHandle(done);
}

TEST_F(QtGlue, PostedMessageIsDispatchedInsideQEventLoopExec) {
    DispatchWindow window;
    Counter counter;
    QEventLoop loop;
    counter.loop = &loop;
    window.addHandler(WM_USER + 7, &counter);
    HWND target = window.hwnd();
    std::thread worker([target] { PostMessageA(target, WM_USER + 7, 0, 0); });
    QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0) << "the posted message never arrived";
    worker.join();
    EXPECT_EQ(counter.seen, 1);
}

TEST_F(QtGlue, WorkerReachesGuiThreadBlockedInJoin) {
    DispatchWindow window;
    Counter counter;
    window.addHandler(WM_USER + 8, &counter);
    HWND target = window.hwnd();
    Thread worker([target] {
        for (int i = 0; i < 10; ++i) PostMessageA(target, WM_USER + 8, 0, i);
    });
    worker.join();
    // Dispatches whatever is still queued after the join. The count must be ten, however many were
    // handled before this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.seen, 10);
}

}  // namespace

namespace {

// A handler that opens a nested loop (a modal dialog does the same) must
// still receive the messages posted meanwhile.
struct NestedLoopHandler : MessageHandler {
    int outer = 0, inner = 0;
    QEventLoop* nested = nullptr;
    HWND self = nullptr;
    bool handleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) override {
        *result = 0;
        if (message == WM_USER + 20) {
            ++outer;
            QEventLoop loop;
            nested = &loop;
            // Posted while the outer message is still being handled, so the handler is entered
            // again on the same thread, takes the other branch and quits the nested loop.
            std::thread worker([target = self] { PostMessageA(target, WM_USER + 21, 0, 0); });
            QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
            int rc = loop.exec();
            worker.join();
            // The pointer refers to a local loop, so it is cleared before that loop goes out of
            // scope.
            nested = nullptr;
            EXPECT_EQ(rc, 0) << "the message posted during the nested loop never arrived";
        } else {
            ++inner;
            if (nested) nested->quit();
        }
        return true;
    }
};

TEST_F(QtGlue, MessagesArriveInsideALoopOpenedByAMessageHandler) {
    DispatchWindow window;
    NestedLoopHandler handler;
    handler.self = window.hwnd();
    window.addHandler(WM_USER + 20, &handler);
    window.addHandler(WM_USER + 21, &handler);
    PostMessageA(window.hwnd(), WM_USER + 20, 0, 0);
    QEventLoop loop;
    QTimer::singleShot(200, &loop, [&] { loop.quit(); });
    loop.exec();
    EXPECT_EQ(handler.outer, 1);
    EXPECT_EQ(handler.inner, 1);
}

}  // namespace
