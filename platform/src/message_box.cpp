// Message boxes: modal on the GUI thread, never blocking elsewhere.
#include <memory>
#include <mutex>

#include "kernel_state.h"
#include "platform/debug.h"
#include "platform/msgbox.h"

namespace platform {
namespace {

struct Boxes {
    // Guards all the other fields; the presenter is copied out under it and called after it is
    // released.
    std::mutex mutex;
    MessageBoxPresenter presenter;
    DWORD guiThread = 0;
    int captures = 0;
    std::function<int(const MessageBoxRequest&)> answer;
    std::vector<MessageBoxRequest> captured;
};

Boxes& boxState() {
    // Never deleted, so a thread that shows a box while the process is ending still finds a live
    // mutex.
    static Boxes* b = new Boxes;
    return *b;
}

// Frees a queued request that is dropped before dispatchInternalThreadMessage could take it over.
void disposeRequest(UINT, WPARAM, LPARAM lParam) { delete reinterpret_cast<MessageBoxRequest*>(lParam); }

}  // namespace

void setGuiMessageBoxPresenter(MessageBoxPresenter presenter) {
    auto& b = boxState();
    std::lock_guard lk(b.mutex);
    b.presenter = std::move(presenter);
    // The calling thread becomes the GUI thread, so this has to be called on the thread that will
    // show the boxes.
    b.guiThread = GetCurrentThreadId();
}

void clearGuiMessageBoxPresenter() {
    auto& b = boxState();
    std::lock_guard lk(b.mutex);
    b.presenter = nullptr;
    b.guiThread = 0;
}

MessageBoxCapture::MessageBoxCapture(std::function<int(const MessageBoxRequest&)> answer) {
    auto& b = boxState();
    std::lock_guard lk(b.mutex);
    ++b.captures;
    b.answer = std::move(answer);
    b.captured.clear();
}

MessageBoxCapture::~MessageBoxCapture() {
    auto& b = boxState();
    std::lock_guard lk(b.mutex);
    --b.captures;
    b.answer = nullptr;
}

std::vector<MessageBoxRequest> MessageBoxCapture::boxes() const {
    auto& b = boxState();
    std::lock_guard lk(b.mutex);
    return b.captured;
}

namespace detail {

bool dispatchInternalThreadMessage(const MSG& msg) {
    if (msg.message != kInternalShowMessageBox) return false;
    // Takes ownership of the request, so it is freed even when the presenter has been cleared
    // since the box was queued.
    std::unique_ptr<MessageBoxRequest> request(reinterpret_cast<MessageBoxRequest*>(msg.lParam));
    MessageBoxPresenter presenter;
    {
        std::lock_guard lk(boxState().mutex);
        presenter = boxState().presenter;
    }
    if (presenter) presenter(*request);
    return true;
}

}  // namespace detail
}  // namespace platform

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace platform;
    MessageBoxRequest request{text ? text : "", caption ? caption : "", type};
    auto& b = boxState();
    MessageBoxPresenter presenter;
    DWORD guiThread;
    {
        std::lock_guard lk(b.mutex);
        if (b.captures > 0) {
            b.captured.push_back(request);
            // The answer function runs with the mutex held, so it must not show a box or call
            // boxes() itself: either would lock the same mutex again.
            return b.answer ? b.answer(request) : IDOK;
        }
        presenter = b.presenter;
        guiThread = b.guiThread;
    }
    // On the GUI thread the box is modal and its real answer is returned. Every other caller goes
    // on below and gets IDOK without waiting.
    if (presenter && guiThread == GetCurrentThreadId()) return presenter(request);
    OutputDebugStringA(("[MESSAGE BOX] " + request.caption + ": " + request.text + "\n").c_str());
    if (presenter) {
        auto* copy = new MessageBoxRequest(request);
        // The GUI thread shows it when it next dispatches its messages.
        std::lock_guard lk(detail::kernelLock());
        // The kernel lock keeps the target from changing between the alive test and the push. Once
        // queued, the copy belongs to the message; with no live target it is deleted here.
        if (auto target = detail::findContext(guiThread); target && target->alive) {
            detail::QueuedMessage q;
            q.msg.message = detail::kInternalShowMessageBox;
            q.msg.lParam = reinterpret_cast<LPARAM>(copy);
            q.dispose = disposeRequest;
            bool wasEmpty = target->queue.empty();
            target->queue.push_back(q);
            // A queue that already held messages has its descriptor readable, so only the step
            // from empty to one message needs the signal.
            if (wasEmpty) target->setQueueReadable();
        } else {
            delete copy;
        }
    }
    return IDOK;
}
