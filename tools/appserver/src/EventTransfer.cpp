/*
 * Runs a piece of work on a worker thread and fires the events it produces as COM events on the
 * thread that called StartTransfer. The worker posts into a Channel, which queues each event under
 * a lock and sends a message to a hidden window. The window procedure then empties the queue and
 * calls the sinks, so the starting thread must dispatch messages or nothing is fired. Cancelling
 * sets a flag in the Channel that the work has to look at itself.
 */
#include "appserver/EventTransfer.h"

#include <vector>

namespace appserver {
namespace {

constexpr UINT kEventsWaiting = WM_APP + 1;
constexpr const char* kWindowClass = "NorvaneAppServerTransfer";

void registerWindowClass(WNDPROC procedure) {
    static std::once_flag once;
    std::call_once(once, [procedure] {
        WNDCLASSEXA windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExA(&windowClass);
    });
}

}  // namespace

class EventTransfer::Channel : public TransferChannel {
public:
    struct Event {
        DISPID id;
        std::u16string text;
    };

    explicit Channel(HWND window) : window_(window) {}

    void post(DISPID id, const std::u16string& text) override {
        {
            std::lock_guard<std::mutex> lock(lock_);
            pending_.push_back({id, text});
        }
        // Only a wake-up: the events stay here, so nothing is lost or
        // leaked when the window goes first.
        PostMessageA(window_, kEventsWaiting, 0, 0);
    }
    bool cancelled() override {
        std::lock_guard<std::mutex> lock(lock_);
        return cancelled_;
    }
    bool waitCancelled(std::chrono::milliseconds time) override {
        std::unique_lock<std::mutex> lock(lock_);
        // The predicate covers a cancel that came before the wait as well as spurious wake-ups:
        // after cancel() this returns true at once, otherwise false when the time is up.
        return cancelChanged_.wait_for(lock, time, [this] { return cancelled_; });
    }
    void cancel() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            cancelled_ = true;
        }
        // Notified after the lock is released, so a woken waiter does not run straight into it.
        cancelChanged_.notify_all();
    }
    // Does not look at cancelled_, so events queued before a cancel are still handed out, in the
    // order they were posted.
    bool next(Event& event) {
        std::lock_guard<std::mutex> lock(lock_);
        if (pending_.empty()) return false;
        event = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }

private:
    HWND window_;
    std::mutex lock_;
    std::condition_variable cancelChanged_;
    bool cancelled_ = false;
    std::deque<Event> pending_;
};

EventTransfer::EventTransfer(REFIID events, Work work) : point_(*this, events), work_(std::move(work)) {}

EventTransfer::~EventTransfer() {
    // The order matters. The cancel comes first so that work sitting in waitCancelled ends soon
    // and the join is short; the window goes only after the join, when nobody can post to it any
    // more.
    if (channel_) channel_->cancel();
    if (worker_.joinable()) worker_.join();
    // Events still queued for the window are dropped with it.
    if (window_) DestroyWindow(window_);
    point_.unadviseAll();
}

HRESULT EventTransfer::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT EventTransfer::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT EventTransfer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT EventTransfer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT EventTransfer::CancelTransfer() {
    if (channel_) channel_->cancel();
    return S_OK;
}

HRESULT EventTransfer::StartTransfer() {
    // One transfer runs once: window_ stays set after the work has ended, so a second start is
    // refused.
    if (window_) return E_UNEXPECTED;
    registerWindowClass(&EventTransfer::windowProc);
    // A message-only window is never shown; it exists to bring the wake-ups to this thread.
    window_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window_) return E_FAIL;
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    channel_ = std::make_shared<Channel>(window_);
    try {
        // The thread holds its own copies of the channel pointer and the work, not this. An
        // exception that leaves the work would end the process.
        worker_ = std::thread([channel = channel_, work = work_] { work(*channel); });
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT EventTransfer::EnumConnectionPoints(IEnumConnectionPoints**) { return E_NOTIMPL; }

HRESULT EventTransfer::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    return platform::findConnectionPoint({&point_}, riid, point);
}

LRESULT EventTransfer::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kEventsWaiting) return DefWindowProcA(hwnd, msg, wParam, lParam);
    auto* transfer = reinterpret_cast<EventTransfer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (transfer) transfer->firePending();
    return 0;
}

// Each event is fired without the lock, and the transfer stays alive while
// a sink that it calls lets it go.
void EventTransfer::firePending() {
    platform::ComPtr<appsvr::IPBTransfer> self(this);
    // One wake-up empties the queue: after three quick posts the first message may fire all three,
    // and the other two find nothing.
    Channel::Event event;
    while (channel_->next(event)) point_.fire(event.id, {platform::Variant(std::u16string_view(event.text))});
}

}  // namespace appserver
