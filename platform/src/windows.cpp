// Window classes, hidden windows and message queues.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "kernel_state.h"

namespace platform::detail {
namespace {

struct WindowClass {
    std::string name;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    // Live windows of this class: CreateWindowExA raises the count, forgetWindow lowers it, and
    // UnregisterClassA refuses while it is above 0.
    int windows = 0;
};

struct Window {
    std::uintptr_t id = 0;
    DWORD owner = 0;
    // Copied from the class at creation, so replacing it through SetWindowLongA changes this
    // window and leaves the class alone.
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    std::string classKey;
};

struct WindowTable {
    std::map<std::string, WindowClass> classes;  // by lower-case name
    std::unordered_map<std::uintptr_t, Window> windows;
    // Handles are these numbers cast to HWND, not pointers: 0x10000, 0x10002 and so on. A handle
    // kept after its window is gone misses in the lookup instead of pointing at freed memory.
    std::uintptr_t nextId = 0x10000;
    ATOM nextAtom = 0xC000;
};

// Allocated once and not deleted, so threads still running while static objects are destroyed at
// exit find it intact. Callers hold kernelLock while they use it.
WindowTable& table() {
    static WindowTable* t = new WindowTable;
    return *t;
}

// A null name gives the empty key. The lambda takes unsigned char because std::tolower is
// undefined for negative values, which a plain char can hold.
std::string classKey(LPCSTR name) {
    std::string key = name ? name : "";
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

// The result points into the map, so it is good only while the caller holds the lock. Code that
// has to call a window procedure copies it out first and then unlocks.
Window* findWindow(HWND hwnd) {
    auto it = table().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == table().windows.end() ? nullptr : &it->second;
}

// Under the lock: takes the window out and returns the messages still
// queued for it, which can no longer be delivered.
std::vector<QueuedMessage> forgetWindow(std::uintptr_t id) {
    std::vector<QueuedMessage> dropped;
    auto it = table().windows.find(id);
    if (it == table().windows.end()) return dropped;
    auto cls = table().classes.find(it->second.classKey);
    if (cls != table().classes.end()) --cls->second.windows;
    // The owner must be looked up before the erase, which destroys the entry that it refers to.
    auto owner = findContext(it->second.owner);
    table().windows.erase(it);
    if (owner) {
        auto hwnd = reinterpret_cast<HWND>(id);
        auto& q = owner->queue;
        bool hadMessages = !q.empty();
        for (auto qi = q.begin(); qi != q.end();) {
            if (qi->msg.hwnd == hwnd) {
                dropped.push_back(*qi);
                qi = q.erase(qi);
            } else {
                ++qi;
            }
        }
        // The readable signal stands for a queue that is not empty. With three messages queued,
        // two of them for this window, it stays set for the third; it is cleared only when this
        // removal took the last one.
        if (hadMessages && q.empty()) owner->clearQueueReadable();
    }
    return dropped;
}

// The caller holds the lock, which covers both the queue and its signal. The signal is raised only
// when the queue goes from empty to filled; a second message finds it already set.
BOOL post(std::shared_ptr<ThreadContext> target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
          MessageDisposer dispose) {
    QueuedMessage q;
    q.msg.hwnd = hwnd;
    q.msg.message = msg;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.msg.time = GetTickCount();
    q.dispose = dispose;
    bool wasEmpty = target->queue.empty();
    target->queue.push_back(q);
    if (wasEmpty) target->setQueueReadable();
    return TRUE;
}

// A null hwnd accepts messages of any window and of none. Both limits 0 switch the number filter
// off; otherwise both ends count, so 0x400 to 0x4FF lets 0x400 and 0x4FF through.
bool matches(const MSG& m, HWND hwnd, UINT low, UINT high) {
    if (hwnd && m.hwnd != hwnd) return false;
    if ((low || high) && (m.message < low || m.message > high)) return false;
    return true;
}

}  // namespace

// Removes the thread's windows without sending them WM_DESTROY or WM_NCDESTROY, unlike
// DestroyWindow. The ids are gathered first because forgetWindow erases from the map that the loop
// walks.
void destroyWindowsOfThread(DWORD tid) {
    std::vector<QueuedMessage> dropped;
    {
        std::lock_guard lk(kernelLock());
        std::vector<std::uintptr_t> ids;
        for (auto& [id, w] : table().windows)
            if (w.owner == tid) ids.push_back(id);
        for (auto id : ids) {
            auto more = forgetWindow(id);
            dropped.insert(dropped.end(), more.begin(), more.end());
        }
    }
    // Disposers are code supplied by whoever posted the message, so they run after the lock is
    // released.
    disposeAll(dropped);
}

}  // namespace platform::detail

using namespace platform::detail;

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lk(kernelLock());
    auto key = classKey(wc->lpszClassName);
    if (table().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The key is folded to lower case, so "Foo" and "FOO" are the same class, while the name is
    // kept as it was given.
    table().classes[key] = WindowClass{wc->lpszClassName, wc->lpfnWndProc, wc->hInstance, 0};
    return table().nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard lk(kernelLock());
    auto it = table().classes.find(classKey(className));
    if (it == table().classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (it->second.windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    table().classes.erase(it);
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    auto self = currentContext();
    HWND hwnd;
    WNDPROC proc;
    {
        std::lock_guard lk(kernelLock());
        auto key = classKey(className);
        auto cls = table().classes.find(key);
        if (cls == table().classes.end()) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        // Counted before the window procedure runs; a creation that the procedure refuses gives
        // the count back through DestroyWindow and forgetWindow.
        ++cls->second.windows;
        Window w;
        w.id = table().nextId;
        table().nextId += 2;
        w.owner = self->tid;
        w.proc = proc = cls->second.proc;
        w.classKey = key;
        hwnd = reinterpret_cast<HWND>(w.id);
        table().windows.emplace(w.id, w);
    }
    // This lives on the stack, so the procedure may use the pointer in lParam only during the two
    // creation messages.
    CREATESTRUCTA cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    // HWND_MESSAGE is a marker and not a window, so the procedure is shown no parent.
    cs.hwndParent = parent == HWND_MESSAGE ? nullptr : parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    auto lp = reinterpret_cast<LPARAM>(&cs);
    // The window is already in the table and the lock is free, so the procedure can use the handle
    // here, for example to store lpCreateParams with SetWindowLongA. A 0 from WM_NCCREATE refuses
    // the window and skips WM_CREATE; a -1 from WM_CREATE refuses it too.
    if (!proc(hwnd, WM_NCCREATE, 0, lp) || proc(hwnd, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

// Only the owning thread can destroy a window. The entry stays in the table during both farewell
// messages, so their handlers can still read the user data, and it is taken out afterwards under a
// second lock.
BOOL DestroyWindow(HWND hwnd) {
    WNDPROC proc;
    {
        std::lock_guard lk(kernelLock());
        auto* w = findWindow(hwnd);
        if (!w || w->owner != currentContext()->tid) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        proc = w->proc;
    }
    proc(hwnd, WM_DESTROY, 0, 0);
    proc(hwnd, WM_NCDESTROY, 0, 0);
    std::vector<QueuedMessage> dropped;
    {
        std::lock_guard lk(kernelLock());
        dropped = forgetWindow(reinterpret_cast<std::uintptr_t>(hwnd));
    }
    disposeAll(dropped);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lk(kernelLock());
    return findWindow(hwnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND, UINT msg, WPARAM, LPARAM) {
    // A hidden window accepts its creation and answers 0 to everything else.
    return msg == WM_NCCREATE ? TRUE : 0;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
    std::lock_guard lk(kernelLock());
    auto* w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GWL_USERDATA) return w->userData;
    if (index == GWL_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Returns the previous value, so 0 can mean a failure or simply that the old user data was 0. A
// null window procedure is refused because the other functions call it.
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard lk(kernelLock());
    auto* w = findWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    if (index == GWL_USERDATA) {
        old = w->userData;
        w->userData = value;
    } else if (index == GWL_WNDPROC && value) {
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    return old;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (processId) *processId = GetCurrentProcessId();
    std::lock_guard lk(kernelLock());
    auto* w = findWindow(hwnd);
    return w ? w->owner : 0;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) {
        // The static keeps one handle for the program itself, so repeated calls return the same
        // value and open it once.
        static void* self = dlopen(nullptr, RTLD_LAZY);
        return static_cast<HMODULE>(self);
    }
    // RTLD_NOLOAD finds a module only if it is already loaded; otherwise the result is null and
    // nothing gets loaded.
    return static_cast<HMODULE>(dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD));
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    // There is no cursor behind a hidden window; any non-null value will do.
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

namespace platform {

BOOL postMessageOwned(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, MessageDisposer dispose) {
    if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    bool posted = false;
    {
        std::lock_guard lk(kernelLock());
        if (auto* w = findWindow(hwnd)) {
            if (auto target = findContext(w->owner); target && target->alive)
                posted = post(target, hwnd, msg, wParam, lParam, dispose);
        }
    }
    if (!posted) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // A window message that could not be queued has its payload released here, after the lock
        // is given up.
        if (dispose) dispose(msg, wParam, lParam);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return platform::postMessageOwned(hwnd, msg, wParam, lParam, nullptr);
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lk(kernelLock());
    auto target = findContext(threadId);
    if (!target || !target->alive) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return post(target, nullptr, msg, wParam, lParam, nullptr);
}

// The quit message is an ordinary queue entry behind those already posted, so they are read first
// in an unfiltered loop. The exit code travels in wParam.
void PostQuitMessage(int exitCode) {
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

// Calls the procedure directly, past the queue, and only for windows of the calling thread;
// another thread's window fails like an unknown one. The lock is free during the call, since the
// procedure may use windows itself.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lk(kernelLock());
        auto* w = findWindow(hwnd);
        if (w && w->owner == currentContext()->tid) proc = w->proc;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return proc(hwnd, msg, wParam, lParam);
}

// Takes the oldest message that passes the filter. Without PM_REMOVE it stays queued and the next
// call finds it again. Removal does not run the disposer, so the payload then belongs to the
// receiver.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    auto self = currentContext();
    std::lock_guard lk(kernelLock());
    auto& q = self->queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!matches(it->msg, hwnd, filterMin, filterMax)) continue;
        if (msg) *msg = it->msg;
        if (removeMsg & PM_REMOVE) {
            q.erase(it);
            if (q.empty()) self->clearQueueReadable();
        }
        return TRUE;
    }
    return FALSE;
}

// Gives three answers: FALSE for WM_QUIT, -1 when the wait fails and TRUE otherwise, so a loop
// that tests only for non-zero would run on after a failure. The local message stands in for a
// null msg because the WM_QUIT test needs one.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    MSG local;
    MSG* out = msg ? msg : &local;
    for (;;) {
        if (PeekMessageA(out, hwnd, filterMin, filterMax, PM_REMOVE)) return out->message == WM_QUIT ? FALSE : TRUE;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_FAILED) return -1;
    }
}

// Messages without a window go to the internal handler. If the window was destroyed after its
// message was read, the lookup misses and the answer is 0.
LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (!msg->hwnd) {
        platform::detail::dispatchInternalThreadMessage(*msg);
        return 0;
    }
    WNDPROC proc = nullptr;
    {
        std::lock_guard lk(kernelLock());
        auto* w = findWindow(msg->hwnd);
        if (w && w->owner == currentContext()->tid) proc = w->proc;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
