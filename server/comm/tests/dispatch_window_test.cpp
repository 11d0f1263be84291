/*
 * Checks that messages sent to a dispatch window reach the handler registered for their number, or
 * else the default window procedure, and that no handler runs once the window is destroyed. Answer
 * serves as the handler, with a fixed result and a call count. SendMessageA returns after the
 * message is handled, so the count can be read right away.
 */
#include <gtest/gtest.h>

#include "comm/DispatchWindow.h"

using comm::DispatchWindow;
using comm::dispatchWindowClassName;
using comm::MessageHandler;

namespace {

struct Answer : MessageHandler {
    LRESULT value;
    bool handled;
    int calls = 0;
    Answer(LRESULT v, bool h) : value(v), handled(h) {}
    bool handleMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
        ++calls;
        *result = value;
        // The result is filled in even when the message is declined, which lets the test see that
        // a declined 33 is ignored.
        return handled;
    }
};

constexpr UINT kMsg = WM_USER + 1;

TEST(DispatchWindows, HandlerAnswersAndUnknownOrDeclinedMessagesGetTheDefault) {
    DispatchWindow window;
    Answer first(11, true), second(22, true), declines(33, false);
    window.addHandler(kMsg, &first);
    EXPECT_EQ(SendMessageA(window.hwnd(), kMsg, 0, 0), 11);
    window.addHandler(kMsg, &second);  // replaces
    EXPECT_EQ(SendMessageA(window.hwnd(), kMsg, 0, 0), 22);
    EXPECT_EQ(first.calls, 1);
    window.addHandler(kMsg + 1, &declines);
    EXPECT_EQ(SendMessageA(window.hwnd(), kMsg + 1, 0, 0), DefWindowProcA(window.hwnd(), kMsg + 1, 0, 0));
    EXPECT_EQ(declines.calls, 1);
    EXPECT_EQ(SendMessageA(window.hwnd(), kMsg + 2, 0, 0), 0);
}

TEST(DispatchWindows, MessageAfterDestructionReachesNoHandler) {
    Answer handler(1, true);
    HWND hwnd;
    {
        DispatchWindow window;
        window.addHandler(kMsg, &handler);
        hwnd = window.hwnd();
        // Posting just queues the message. Nothing is dispatched before the window goes, so a call
        // could come only from the loop below.
        ASSERT_TRUE(PostMessageA(hwnd, kMsg, 0, 0));
    }
    EXPECT_FALSE(PostMessageA(hwnd, kMsg, 0, 0));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(handler.calls, 0);
}

TEST(DispatchWindows, ClassIsSharedAndRegisteredAgainAfterTheLastWindow) {
    auto first = std::make_unique<DispatchWindow>();
    const std::string name = dispatchWindowClassName();
    EXPECT_EQ(name.rfind("MESSAGEDISP", 0), 0u);
    EXPECT_EQ(name.size(), 11u + 36u);
    auto second = std::make_unique<DispatchWindow>();
    EXPECT_NE(second->hwnd(), nullptr);
    first.reset();
    EXPECT_TRUE(IsWindow(second->hwnd()));
    second.reset();
    DispatchWindow third;
    EXPECT_NE(third.hwnd(), nullptr);
    // The name stays the same although third was created after both earlier windows had gone.
    EXPECT_EQ(dispatchWindowClassName(), name);
}

}  // namespace
