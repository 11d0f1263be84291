/*
 * Gives an object a window whose messages are routed to handlers by message number. All the
 * windows share one window class, registered for the first and removed with the last. The window
 * procedure finds its object through a pointer stored in the window's user data.
 */
#include "comm/DispatchWindow.h"

#include <string>

#include "platform/rpc.h"

namespace comm {

namespace {

// Used only on the apartment thread, as every dispatch window is.
std::string className;
int liveWindows = 0;

std::string makeClassName() {
    UUID uuid;
    UuidCreate(&uuid);
    unsigned char* text = nullptr;
    UuidToStringA(&uuid, &text);
    std::string name = "MESSAGEDISP" + std::string(reinterpret_cast<char*>(text));
    RpcStringFreeA(&text);
    return name;
}

void registerClassIfNeeded() {
    if (liveWindows == 0) {
        // The name is made once and kept after the class is unregistered, so a later window
        // registers under the same name.
        if (className.empty()) className = makeClassName();
        WNDCLASSEXA wc;
        wc.cbSize = sizeof(WNDCLASSEXA);
        wc.style = 0;
        wc.lpfnWndProc = DispatchWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = className.c_str();
        // On failure the count stays 0, so the next window tries to register again.
        if (!RegisterClassExA(&wc)) return;
    }
    ++liveWindows;
}

}  // namespace

const std::string& dispatchWindowClassName() { return className; }

DispatchWindow::DispatchWindow() {
    registerClassIfNeeded();
    hwnd_ = CreateWindowExA(0, className.c_str(), "", 0, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                            this);
}

DispatchWindow::~DispatchWindow() {
    if (hwnd_) {
        // With the pointer cleared, messages sent during DestroyWindow get default handling and no
        // longer reach the handlers.
        SetWindowLongA(hwnd_, GWL_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    // Comes after DestroyWindow, because a class cannot be unregistered while a window of it
    // exists.
    if (liveWindows > 0 && --liveWindows == 0) UnregisterClassA(className.c_str(), GetModuleHandleA(nullptr));
}

// A second handler for the same message replaces the first. The raw pointer is called later, so it
// must not be null and must outlive its use here.
void DispatchWindow::addHandler(UINT message, MessageHandler* handler) { handlers_[message] = handler; }

LRESULT DispatchWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<DispatchWindow*>(GetWindowLongA(hwnd, GWL_USERDATA));
    // lpCreateParams is the this pointer passed to CreateWindowExA. Messages that arrive before
    // this one find no object and get default handling.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        window = static_cast<DispatchWindow*>(cs->lpCreateParams);
        SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    LRESULT result = 0;
    if (window) {
        auto it = window->handlers_.find(message);
        if (it != window->handlers_.end() && it->second->handleMessage(message, wParam, lParam, &result))
            return result;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace comm
