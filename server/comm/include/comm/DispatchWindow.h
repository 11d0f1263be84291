// A hidden window through which workers hand results to the thread that
// owns an automation object: a worker posts a message to hwnd(), and the
// handler registered for that number runs on the owner's thread.
#pragma once

#include <map>
#include <string>

#include "platform/messages.h"

namespace comm {

class MessageHandler {
public:
    // Answers true when it handled the message and set the result.
    virtual bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    virtual ~MessageHandler() = default;
};

class DispatchWindow {
public:
    DispatchWindow();
    ~DispatchWindow();
    DispatchWindow(const DispatchWindow&) = delete;
    DispatchWindow& operator=(const DispatchWindow&) = delete;

    // The handler is not owned and must outlive the window.
    void addHandler(UINT message, MessageHandler* handler);
    HWND hwnd() const { return hwnd_; }

private:
    friend LRESULT DispatchWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    std::map<UINT, MessageHandler*> handlers_;
    HWND hwnd_ = nullptr;
};

LRESULT DispatchWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The process's window class name, "MESSAGEDISP" and a UUID; empty until the
// first window was made.
const std::string& dispatchWindowClassName();

}  // namespace comm
