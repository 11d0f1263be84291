// Threads with waitable handles.
#include <functional>
#include <thread>

#include "kernel_state.h"

using namespace platform::detail;

namespace {

// The object and its handle are registered before the thread exists, so when std::thread throws,
// the catch block has to take the handle out again. In that case the result is null and threadId
// is left unwritten.
HANDLE startThread(std::function<DWORD()> body, DWORD* threadId) {
    DWORD tid = allocateThreadId();
    auto object = makeThreadObject(tid);
    HANDLE handle = registerThreadObject(object);
    try {
        // The thread holds only its own object; a closed handle leaves it
        // running, as on the original platform.
        std::thread([object, tid, body = std::move(body)] {
            // The id was allocated by the starting thread, so the new thread adopts it before the
            // body can ask who it is.
            adoptThreadId(tid);
            currentContext();
            DWORD code = body();
            threadExiting();
            finishThreadObject(*object, code);
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lk(kernelLock());
        unregisterObject(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = tid;
    return handle;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, std::size_t, LPTHREAD_START_ROUTINE start, void* param, DWORD,
                    DWORD* threadId) {
    return startThread([start, param] { return start(param); }, threadId);
}

std::uintptr_t _beginthreadex(void*, unsigned, THREAD_START_ROUTINE_EX start, void* arg, unsigned,
                              unsigned* threadId) {
    // Starting from 0 means a failed start reports thread id 0 to the caller, together with a 0
    // handle.
    DWORD tid = 0;
    HANDLE h = startThread([start, arg] { return static_cast<DWORD>(start(arg)); }, &tid);
    if (threadId) *threadId = tid;
    return reinterpret_cast<std::uintptr_t>(h);
}
