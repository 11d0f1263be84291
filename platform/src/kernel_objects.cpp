// Thread contexts, kernel objects and waits.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "kernel_state.h"
#include "named_lock.h"

namespace platform::detail {
namespace {

// The lock guards the handle and thread tables and the state of the objects in them. Handles own
// their objects, while threads are held weakly, so the table does not keep a finished thread's
// context alive. The thread id counter is atomic and needs no lock.
struct State {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t nextHandle = 0x1000;
    std::unordered_map<DWORD, std::weak_ptr<ThreadContext>> threads;
    std::atomic<DWORD> nextThreadId{1000};
};

// Never destroyed: threads that run on while the process exits may still
// reach it.
State& state() {
    static State* s = new State;
    return *s;
}

// Zero means that no id was assigned and currentContext draws a new one.
thread_local DWORD adoptedId = 0;

// Its destructor runs as the thread ends, so threads that never call threadExiting themselves are
// cleaned up too.
struct ContextHolder {
    std::shared_ptr<ThreadContext> ctx;
    ~ContextHolder() {
        if (ctx) threadExiting();
    }
};
thread_local ContextHolder holder;

// Non-blocking, so that draining a descriptor nobody has signalled returns at once.
int makeEventFd() {
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) std::abort();  // out of descriptors: nothing in the layer can work
    return fd;
}

// Adds one to the counter. Several wake-ups before a read merge into one readable state.
void writeFd(int fd) {
    std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read resets the counter to zero, however many writes came before. On an empty counter it
// fails with EAGAIN and the loop ends.
void readFd(int fd) {
    std::uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// Gives a timeout in poll's form, where -1 means no limit. With 2.3 ms left the cast gives 2 and
// the result is 3.
int remainingMs(bool infinite, std::chrono::steady_clock::time_point deadline) {
    if (infinite) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Round up so that a wait never ends a little before its time.
    auto ms = left.count() + 1;
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
}

}  // namespace

// This mutex is not recursive: code that holds it must not call functions that take it, such as
// registerObject.
std::mutex& kernelLock() { return state().lock; }

// Two descriptors let a wait choose its wake-ups: one for signalled objects, one for queued
// messages.
ThreadContext::ThreadContext(DWORD id) : tid(id), queueFd(makeEventFd()), objectFd(makeEventFd()) {}

ThreadContext::~ThreadContext() {
    ::close(queueFd);
    ::close(objectFd);
}

void ThreadContext::wakeObjects() const { writeFd(objectFd); }
void ThreadContext::setQueueReadable() const { writeFd(queueFd); }
void ThreadContext::clearQueueReadable() const { readFd(queueFd); }
void ThreadContext::drainObjectWake() const { readFd(objectFd); }

DWORD allocateThreadId() { return state().nextThreadId.fetch_add(1); }

// Must run on the new thread before its first currentContext call; the context keeps its id from
// then on.
void adoptThreadId(DWORD tid) { adoptedId = tid; }

// Makes the thread's context on first use and registers it under its id. That first call takes the
// kernel lock, so a caller holding the lock would deadlock.
std::shared_ptr<ThreadContext> currentContext() {
    if (!holder.ctx) {
        DWORD tid = adoptedId ? adoptedId : allocateThreadId();
        auto ctx = std::make_shared<ThreadContext>(tid);
        std::lock_guard lk(kernelLock());
        state().threads[tid] = ctx;
        holder.ctx = ctx;
    }
    return holder.ctx;
}

// Needs the kernel lock. Gives null for an unknown id or a context that is already gone.
std::shared_ptr<ThreadContext> findContext(DWORD tid) {
    auto it = state().threads.find(tid);
    if (it == state().threads.end()) return nullptr;
    return it->second.lock();
}

// Marks the context dead, abandons its mutexes, empties its queue and removes it from the thread
// table in one locked step. Message disposal and window destruction follow without the lock, so
// they can call code that takes it.
void threadExiting() {
    auto ctx = holder.ctx;
    if (!ctx) return;
    std::vector<QueuedMessage> dropped;
    {
        std::lock_guard lk(kernelLock());
        // A second call, such as the one from ContextHolder after an explicit one, ends here.
        if (!ctx->alive) return;
        ctx->alive = false;
        for (auto& weak : ctx->ownedMutexes) {
            if (auto m = weak.lock()) abandonMutex(*m, ctx->tid);
        }
        ctx->ownedMutexes.clear();
        dropped.assign(ctx->queue.begin(), ctx->queue.end());
        ctx->queue.clear();
        state().threads.erase(ctx->tid);
    }
    disposeAll(dropped);
    destroyWindowsOfThread(ctx->tid);
}

void disposeAll(std::vector<QueuedMessage>& dropped) {
    for (auto& q : dropped) {
        if (q.dispose) q.dispose(q.msg.message, q.msg.wParam, q.msg.lParam);
    }
    dropped.clear();
}

// Removes one entry at most; a thread that isn't listed is no error.
void KernelObject::removeWaiter(ThreadContext* ctx) {
    auto it = std::find(waiters_.begin(), waiters_.end(), ctx);
    if (it != waiters_.end()) waiters_.erase(it);
}

namespace {

// A thread woken while the waker still holds the kernel lock blocks on that
// lock at once, and waker and woken switch twice more. Sections that signal
// objects therefore wake the waiters only after they let go of the lock.
// Each waiter's context is held until then, so that its descriptor stays
// open; a waiter that stopped waiting meanwhile finds a spare wake-up, which
// every wait already tolerates.
thread_local int deferringWakes = 0;
thread_local std::vector<std::shared_ptr<ThreadContext>> deferredWakes;

// Wakes are collected while the section is open and sent from the destructor. Sections can't be
// nested on one thread, because the kernel lock isn't recursive.
class WakeAfterUnlock {
public:
    WakeAfterUnlock() : lock_(kernelLock()) { ++deferringWakes; }
    ~WakeAfterUnlock() {
        --deferringWakes;
        // The list is moved out before unlocking, so the thread-local one is empty for the next
        // section.
        std::vector<std::shared_ptr<ThreadContext>> wakes;
        wakes.swap(deferredWakes);
        lock_.unlock();
        for (const auto& context : wakes) context->wakeObjects();
    }
    WakeAfterUnlock(const WakeAfterUnlock&) = delete;
    WakeAfterUnlock& operator=(const WakeAfterUnlock&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace

// Call with the kernel lock held, as it walks the waiter list. Outside a WakeAfterUnlock section
// the waiters are woken directly, under the lock.
void KernelObject::wakeWaiters() const {
    for (auto* w : waiters_) {
        if (deferringWakes > 0) {
            auto context = findContext(w->tid);
            // Defers only if the table still leads to this very context; a thread that is no
            // longer registered is woken directly below.
            if (context.get() == w) {
                deferredWakes.push_back(std::move(context));
                continue;
            }
        }
        w->wakeObjects();
    }
}

// Takes the kernel lock itself. Handles run 0x1000, 0x1004, 0x1008 and so on, so none is null and
// a closed value is not given to the next object.
HANDLE registerObject(std::shared_ptr<KernelObject> object) {
    std::lock_guard lk(kernelLock());
    auto id = state().nextHandle;
    state().nextHandle += 4;
    state().objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

// Needs the kernel lock. The reference is returned instead of dropped, so the caller decides when
// the object may be destroyed.
std::shared_ptr<KernelObject> unregisterObject(HANDLE handle) {
    auto it = state().objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == state().objects.end()) return nullptr;
    auto object = std::move(it->second);
    state().objects.erase(it);
    return object;
}

std::shared_ptr<KernelObject> lookupObject(HANDLE handle) {
    auto it = state().objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == state().objects.end() ? nullptr : it->second;
}

// --- the objects -------------------------------------------------------------

class EventObject : public KernelObject {
public:
    EventObject(bool manual, bool signalled) : manual_(manual), signalled_(signalled) {}
    // An auto-reset event is cleared by the first thread that gets it; a manual one stays set and
    // lets every waiter through.
    DWORD tryAcquire(ThreadContext&) override {
        if (!signalled_) return WAIT_TIMEOUT;
        if (!manual_) signalled_ = false;
        return WAIT_OBJECT_0;
    }
    // Wakes all waiters even for an auto-reset event. The first to take the lock gets it and the
    // others sleep again.
    void set() {
        signalled_ = true;
        wakeWaiters();
    }
    void reset() { signalled_ = false; }

private:
    bool manual_;
    bool signalled_;
};

class SemaphoreObject : public KernelObject {
public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
    DWORD tryAcquire(ThreadContext&) override {
        if (count_ == 0) return WAIT_TIMEOUT;
        --count_;
        return WAIT_OBJECT_0;
    }
    // Adds all of n or nothing. With maximum 5 and count 3, a release of 3 fails because only 2
    // are free. Comparing with the difference avoids an overflow in count_ + n.
    bool release(LONG n, LONG* previous) {
        if (n <= 0 || n > maximum_ - count_) return false;
        if (previous) *previous = count_;
        count_ += n;
        wakeWaiters();
        return true;
    }

private:
    LONG count_;
    LONG maximum_;
};

// Owned by thread id, zero meaning free, and recursive. Its owner's context lists it weakly, so
// that threadExiting can abandon it.
class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
public:
    MutexObject() = default;
    // A named mutex is also held against other processes.
    explicit MutexObject(std::unique_ptr<NamedLock> named) : named_(std::move(named)) {}

    // The owner only raises its count. Another thread must find the mutex free here and, for a
    // named one, also win the lock between processes.
    DWORD tryAcquire(ThreadContext& self) override {
        if (owner_ == self.tid) {
            ++recursion_;
            return WAIT_OBJECT_0;
        }
        if (owner_ != 0) return WAIT_TIMEOUT;
        bool abandonedElsewhere = false;
        if (named_ && !named_->tryLock(abandonedElsewhere)) return WAIT_TIMEOUT;
        owner_ = self.tid;
        recursion_ = 1;
        self.ownedMutexes.push_back(weak_from_this());
        // The caller owns the mutex in both cases; WAIT_ABANDONED tells it that the last owner
        // ended without releasing. It is reported once, as the flag is then cleared.
        DWORD result = abandoned_ || abandonedElsewhere ? WAIT_ABANDONED : WAIT_OBJECT_0;
        abandoned_ = false;
        return result;
    }
    // Another process's release wakes nobody here: waiters look again.
    int pollIntervalMs() const override { return named_ ? 10 : -1; }
    // Only the owner may release, and three acquisitions need three releases before the mutex is
    // free.
    bool release(ThreadContext& self) {
        if (owner_ != self.tid) return false;
        if (--recursion_ == 0) {
            owner_ = 0;
            if (named_) named_->unlock();
            auto me = this;
            // Also drops entries of mutexes that no longer exist.
            std::erase_if(self.ownedMutexes, [me](auto& w) {
                auto p = w.lock();
                return !p || p.get() == me;
            });
            wakeWaiters();
        }
        return true;
    }
    // Frees the mutex whatever its recursion count. It leaves the owner's list alone, because
    // threadExiting is walking it and clears it afterwards.
    void abandon(DWORD owner) {
        if (owner_ != owner) return;
        owner_ = 0;
        recursion_ = 0;
        abandoned_ = true;
        if (named_) named_->unlock();
        wakeWaiters();
    }

private:
    std::unique_ptr<NamedLock> named_;
    DWORD owner_ = 0;
    int recursion_ = 0;
    bool abandoned_ = false;
};

void abandonMutex(MutexObject& m, DWORD owner) { m.abandon(owner); }

class ThreadObject : public KernelObject {
public:
    explicit ThreadObject(DWORD tid) : tid_(tid) {}
    // A finished thread stays signalled, so any number of waits on it succeed.
    DWORD tryAcquire(ThreadContext&) override { return done_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
    void finish(DWORD exitCode) {
        exitCode_ = exitCode;
        done_ = true;
        wakeWaiters();
    }
    DWORD exitCode() const { return done_ ? exitCode_ : STILL_ACTIVE; }

private:
    DWORD tid_;
    bool done_ = false;
    DWORD exitCode_ = 0;
};

// --- waiting ---------------------------------------------------------------

namespace {

enum class WakeOn { ObjectOnly, ObjectOrInput };

// Sleeps without the kernel lock until a wake-up or the timeout. An installed sleeper takes the
// place of poll, but only in waits that include input.
void sleepOnce(ThreadContext& self, bool withInput, int timeoutMs) {
    if (withInput && self.sleeper) {
        self.sleeper(self.objectFd, timeoutMs);
    } else {
        pollfd fds[2] = {{self.objectFd, POLLIN, 0}, {self.queueFd, POLLIN, 0}};
        while (::poll(fds, withInput ? 2 : 1, timeoutMs) < 0 && errno == EINTR) {
        }
    }
    // Draining before the lock is retaken loses nothing: waitCore looks at the object's state
    // again once it has the lock.
    self.drainObjectWake();
}

// The common wait. Under the kernel lock it tries the object, then the message queue, and
// otherwise sleeps and looks again. A wake-up is only a hint; the result always comes from
// tryAcquire or the queue. The shared pointer keeps the object alive if its handle is closed
// during the wait.
DWORD waitCore(HANDLE handle, DWORD milliseconds, WakeOn wakeOn) {
    auto self = currentContext();
    const bool infinite = milliseconds == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
    const bool withInput = wakeOn == WakeOn::ObjectOrInput;
    std::unique_lock lk(kernelLock());
    std::shared_ptr<KernelObject> object;
    if (handle) {
        object = lookupObject(handle);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // Input is numbered after the handles: index 1 with an object, index 0 without one.
    const DWORD inputResult = object ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
    for (;;) {
        if (object) {
            DWORD r = object->tryAcquire(*self);
            if (r != WAIT_TIMEOUT) return r;
        }
        if (withInput && !self->queue.empty()) return inputResult;
        int timeout = remainingMs(infinite, deadline);
        if (timeout == 0) return WAIT_TIMEOUT;
        // Cuts the sleep for objects that must be polled. A named mutex with 250 ms left sleeps 10
        // ms at a time, one with 4 ms left sleeps 4.
        if (object && object->pollIntervalMs() >= 0 && (timeout < 0 || timeout > object->pollIntervalMs()))
            timeout = object->pollIntervalMs();
        // Registered before the lock is released, so a signal that comes before the sleep has
        // begun still leaves the descriptor readable.
        if (object) object->addWaiter(self.get());
        lk.unlock();
        sleepOnce(*self, withInput, timeout);
        lk.lock();
        if (object) object->removeWaiter(self.get());
        if (!infinite && std::chrono::steady_clock::now() >= deadline) {
            // One last look, so that a signal at the deadline is not lost.
            if (object) {
                DWORD r = object->tryAcquire(*self);
                if (r != WAIT_TIMEOUT) return r;
            }
            if (withInput && !self->queue.empty()) return inputResult;
            return WAIT_TIMEOUT;
        }
    }
}

// Runs f on the object under the kernel lock. An unknown handle gives ERROR_INVALID_HANDLE;
// otherwise f's result becomes the return value, and the wakes f causes go out after unlocking.
template <class T, class F>
BOOL withObject(HANDLE handle, F&& f) {
    WakeAfterUnlock section;
    auto object = lookupAs<T>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return f(*object) ? TRUE : FALSE;
}

}  // namespace

std::shared_ptr<ThreadObject> makeThreadObject(DWORD tid) { return std::make_shared<ThreadObject>(tid); }
HANDLE registerThreadObject(const std::shared_ptr<ThreadObject>& t) { return registerObject(t); }
// The exit code and the signal change under one lock, so GetExitCodeThread can't see one without
// the other.
void finishThreadObject(ThreadObject& t, DWORD exitCode) {
    std::lock_guard lk(kernelLock());
    t.finish(exitCode);
}

}  // namespace platform::detail

using namespace platform::detail;

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR) {
    return registerObject(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
    return withObject<EventObject>(event, [](EventObject& e) {
        e.set();
        return true;
    });
}

BOOL ResetEvent(HANDLE event) {
    return withObject<EventObject>(event, [](EventObject& e) {
        e.reset();
        return true;
    });
}

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCSTR) {
    // Ensures 0 <= count <= maximum, which SemaphoreObject::release relies on for its subtraction.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return registerObject(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    WakeAfterUnlock section;
    // Written out rather than passed to withObject, because a refused release has an error code of
    // its own.
    auto s = lookupAs<SemaphoreObject>(semaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!s->release(releaseCount, previousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Named mutexes of this process, so that every handle to one name reaches
// one object.
std::map<std::string, std::weak_ptr<MutexObject>>& namedMutexes() {
    static auto* table = new std::map<std::string, std::weak_ptr<MutexObject>>;
    return *table;
}

// Needs the kernel lock. The table holds weak references, so a name whose mutex is gone gives null
// even if its entry remains.
std::shared_ptr<MutexObject> findNamedMutex(const std::string& name) {
    auto& table = namedMutexes();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.lock();
}

}  // namespace

// Looks for the name in this process first and then opens the lock shared between processes. A
// null or empty name makes a private mutex.
HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCSTR name) {
    auto self = currentContext();
    std::shared_ptr<MutexObject> m;
    bool existed = false;
    if (name && *name) {
        static std::mutex creation;  // one object per name, even when threads race
        std::lock_guard created(creation);
        {
            std::lock_guard lk(kernelLock());
            m = findNamedMutex(name);
        }
        existed = m != nullptr;
        if (!m) {
            // Opened without the kernel lock, so other threads aren't held up; the creation lock
            // keeps the name to a single object meanwhile.
            auto named = NamedLock::open(name, existed);
            if (!named) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            m = std::make_shared<MutexObject>(std::move(named));
            std::lock_guard lk(kernelLock());
            namedMutexes()[name] = m;
        }
    } else {
        m = std::make_shared<MutexObject>();
    }
    HANDLE h = registerObject(m);
    // Like the original: the initial ownership is asked for only of a new mutex.
    if (initialOwner && !existed) {
        std::lock_guard lk(kernelLock());
        m->tryAcquire(*self);
    }
    // Set last and on success too: it is how the caller tells a new mutex from one that was
    // already there.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<MutexObject> m;
    {
        std::lock_guard lk(kernelLock());
        m = findNamedMutex(name);
    }
    if (!m) {
        // Open only what another process has open.
        bool existed = false;
        auto named = NamedLock::open(name, existed);
        // When the open reports that the name did not exist, named is dropped on return and the
        // caller gets ERROR_FILE_NOT_FOUND.
        if (!named || !existed) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        m = std::make_shared<MutexObject>(std::move(named));
        std::lock_guard lk(kernelLock());
        namedMutexes()[name] = m;
    }
    return registerObject(m);
}

BOOL ReleaseMutex(HANDLE mutex) {
    // Fetched before the section starts, since the first call on a thread takes the kernel lock
    // itself.
    auto self = currentContext();
    WakeAfterUnlock section;
    auto m = lookupAs<MutexObject>(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->release(*self)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

// Removes only this handle. A wait in progress or another handle to the same named mutex keeps the
// object alive.
BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> doomed;  // destroyed after the lock is released
    std::lock_guard lk(kernelLock());
    doomed = unregisterObject(handle);
    if (!doomed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitCore(handle, milliseconds, WakeOn::ObjectOnly);
}

// Takes one handle at most; with none it waits for input alone. The wait-all flag and the wake
// mask are ignored, so any queued message ends the wait.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL, DWORD milliseconds, DWORD) {
    if (count > 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    HANDLE handle = count == 1 ? handles[0] : nullptr;
    if (count == 1 && !handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitCore(handle, milliseconds, WakeOn::ObjectOrInput);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A running thread gives STILL_ACTIVE. A null exitCode is reported as an invalid handle.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    std::lock_guard lk(kernelLock());
    auto t = lookupAs<ThreadObject>(thread);
    if (!t || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = t->exitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() { return currentContext()->tid; }

// Wraps to zero after 2^32 ms, about 49.7 days, so compare times by unsigned subtraction.
DWORD GetTickCount() {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
}

namespace platform {

// Lets an outside event loop watch this thread's queue. The context owns the descriptor, so the
// caller must not close it.
int threadWakeDescriptor() { return detail::currentContext()->queueFd; }

void drainThreadWakeDescriptor() {
    auto ctx = detail::currentContext();
    std::lock_guard lk(detail::kernelLock());
    // Cleared only while the queue is empty, so waiting messages keep the descriptor readable.
    if (ctx->queue.empty()) ctx->clearQueueReadable();
}

// Applies to the calling thread only. The sleeper is handed objectFd and the timeout but not
// queueFd, which threadWakeDescriptor provides.
void setThreadSleeper(Sleeper sleeper) { detail::currentContext()->sleeper = std::move(sleeper); }
void clearThreadSleeper() { detail::currentContext()->sleeper = nullptr; }

}  // namespace platform
