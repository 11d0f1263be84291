// Internal state of the thread, message and kernel-object layer.
//
// One process-wide lock guards every kernel object, every message queue and
// the window table. Nothing ever calls out (window procedures, disposers,
// sleepers) while holding it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/messages.h"
#include "platform/pump.h"

namespace platform::detail {

std::mutex& kernelLock();

struct QueuedMessage {
    MSG msg;
    MessageDisposer dispose = nullptr;
};

class MutexObject;

// One per thread that touched the layer; lives as long as the thread or as
// long as another thread still holds it while posting.
struct ThreadContext {
    explicit ThreadContext(DWORD id);
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    void wakeObjects() const;   // an object this thread waits for changed
    void setQueueReadable() const;
    void clearQueueReadable() const;
    void drainObjectWake() const;

    const DWORD tid;
    const int queueFd;   // readable exactly while the queue holds messages
    const int objectFd;  // written when a waited-for object is signalled
    // Guarded by kernelLock():
    std::deque<QueuedMessage> queue;
    std::vector<std::weak_ptr<MutexObject>> ownedMutexes;
    bool alive = true;
    // Touched only by the owning thread:
    Sleeper sleeper;
};

std::shared_ptr<ThreadContext> currentContext();
std::shared_ptr<ThreadContext> findContext(DWORD tid);  // under kernelLock()
DWORD allocateThreadId();
void adoptThreadId(DWORD tid);  // a new thread takes the id its creator handed out
void threadExiting();           // abandons owned mutexes, drops the queue

// Calls disposers of messages that were dropped; outside the lock.
void disposeAll(std::vector<QueuedMessage>& dropped);

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Under kernelLock(): WAIT_OBJECT_0 or WAIT_ABANDONED when the calling
    // thread now holds the object, WAIT_TIMEOUT when it is not signalled.
    virtual DWORD tryAcquire(ThreadContext& self) = 0;
    // How often a waiter looks again (ms) when another process may signal
    // the object; -1 when only this process does.
    virtual int pollIntervalMs() const { return -1; }
    void addWaiter(ThreadContext* ctx) { waiters_.push_back(ctx); }
    void removeWaiter(ThreadContext* ctx);
    void wakeWaiters() const;

private:
    std::vector<ThreadContext*> waiters_;
};

HANDLE registerObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupObject(HANDLE handle);      // under kernelLock()
std::shared_ptr<KernelObject> unregisterObject(HANDLE handle);  // under kernelLock()

void abandonMutex(MutexObject& m, DWORD owner);  // under kernelLock()
void destroyWindowsOfThread(DWORD tid);          // outside the lock

class ThreadObject;
std::shared_ptr<ThreadObject> makeThreadObject(DWORD tid);
HANDLE registerThreadObject(const std::shared_ptr<ThreadObject>& t);
void finishThreadObject(ThreadObject& t, DWORD exitCode);

template <class T>
std::shared_ptr<T> lookupAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupObject(handle));
}

// Dispatches the layer's own thread messages (boxes from workers).
bool dispatchInternalThreadMessage(const MSG& msg);
inline constexpr UINT kInternalShowMessageBox = 0xBF01;

}  // namespace platform::detail
