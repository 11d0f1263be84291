/*
 * Carries a client's calls to the model command and the command's reports back to the client as
 * events. A report takes two steps: finished or progress posts a window message with the numbers
 * packed in, and handleMessage unpacks them and fires the event. An asynchronous Start leaves the
 * dispatching to the apartment's message loop, while a synchronous one empties the queue itself.
 * The model has to be set before any method but the destructor can succeed.
 */
#include "CABCommand.h"

namespace dirvex {

// The base class depends on a template parameter, so its members are found only through this->.
template <class Interface, const CommandKind& Kind>
CABCommand<Interface, Kind>::CABCommand() : EventSourceObject<Interface>(Kind.clsid, Kind.events) {
    this->member(u"Cancel", dispid::Command_Cancel, this, &CABCommand::Cancel);
    this->member(u"Start", dispid::Command_Start, this, &CABCommand::Start);
    this->member(u"Status", dispid::Command_Status, this, &CABCommand::get_Status);
    this->member(u"LastErrorCode", dispid::Command_LastErrorCode, this, &CABCommand::get_LastErrorCode);
}

// No report reaches the object after this, posted ones go with the window,
// and the model command tells the driver to drop the command without
// waiting for it.
template <class Interface, const CommandKind& Kind>
CABCommand<Interface, Kind>::~CABCommand() {
    const std::string destructorTag = std::string("[~") + Kind.className + "]";
    this->frame(destructorTag.c_str(), [&] {
        // An object made by the class factory has no model, hence the test.
        if (model_) model_->removeSink(this);
        return S_OK;
    });
}

template <class Interface, const CommandKind& Kind>
void CABCommand<Interface, Kind>::setModel(std::unique_ptr<AB::Command> model) {
    // The order matters: the handlers are in place before the sink is set, because from then on a
    // report may be posted at any moment. The model must not be null; newObject calls this only
    // with a real one.
    model_ = std::move(model);
    window_.addHandler(Kind.finishedMessage, this);
    window_.addHandler(Kind.progressMessage, this);
    model_->setSink(this);
}

template <class Interface, const CommandKind& Kind>
HRESULT CABCommand<Interface, Kind>::Cancel() {
    platform::ComPtr<CABCommand> self(this);  // a handler may release it while the call waits
    return this->frame(tag("Cancel").c_str(), [&] {
        modelOf(model_).cancel();
        return S_OK;
    });
}

template <class Interface, const CommandKind& Kind>
HRESULT CABCommand<Interface, Kind>::Start(LONG sync, ABCommandResult* result) {
    if (!result) return E_POINTER;
    // Declared outside the frame, so the object outlives the frame and the events fired inside it,
    // even if a client's handler drops the last outside reference.
    platform::ComPtr<CABCommand> self(this);
    return this->frame(tag("Start").c_str(), [&] {
        *result = modelOf(model_).start(sync != 0);
        if (sync != 0) dispatchPostedReports();
        return S_OK;
    });
}

// The command's reports were posted before its final state was set, so a
// synchronous Start fires all of them, Finished included, before it returns.
template <class Interface, const CommandKind& Kind>
void CABCommand<Interface, Kind>::dispatchPostedReports() {
    MSG msg;
    // The filter takes in just this command's two messages; for kOpenCommand it runs from WM_USER
    // + 102 to WM_USER + 103. The window is tested before each peek because a null handle would
    // match messages of every window of the thread.
    const UINT first = std::min(Kind.finishedMessage, Kind.progressMessage);
    const UINT last = std::max(Kind.finishedMessage, Kind.progressMessage);
    while (window_.hwnd() && PeekMessageA(&msg, window_.hwnd(), first, last, PM_REMOVE)) DispatchMessageA(&msg);
}

template <class Interface, const CommandKind& Kind>
HRESULT CABCommand<Interface, Kind>::get_Status(ABCommandResult* result) {
    if (!result) return E_POINTER;
    return this->frame(tag("get_Status").c_str(), [&] {
        *result = modelOf(model_).status();
        return S_OK;
    });
}

template <class Interface, const CommandKind& Kind>
HRESULT CABCommand<Interface, Kind>::get_LastErrorCode(LONG* result) {
    if (!result) return E_POINTER;
    return this->frame(tag("get_LastErrorCode").c_str(), [&] {
        *result = modelOf(model_).lastErrorCode();
        return S_OK;
    });
}

template <class Interface, const CommandKind& Kind>
void CABCommand<Interface, Kind>::finished(ABCommandResult result) {
    PostMessageA(window_.hwnd(), Kind.finishedMessage, static_cast<WPARAM>(result), 0);
}

template <class Interface, const CommandKind& Kind>
void CABCommand<Interface, Kind>::progress(int val, int size) {
    // Progress 3 of 10 travels as wParam 3 and lParam 10 and is fired as the pair (3, 10).
    PostMessageA(window_.hwnd(), Kind.progressMessage, static_cast<WPARAM>(val), static_cast<LPARAM>(size));
}

template <class Interface, const CommandKind& Kind>
bool CABCommand<Interface, Kind>::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    platform::ComPtr<CABCommand> self(this);  // a sink may release the object while it is fired at
    // setModel registers two messages, so whatever is not Finished is Progress. A third registered
    // message would need a branch of its own.
    if (message == Kind.finishedMessage)
        this->fire(dispid::Event_Finished, static_cast<LONG>(wParam));
    else
        this->fire(dispid::Event_Progress, static_cast<LONG>(wParam), static_cast<LONG>(lParam));
    return true;
}

// The member bodies are visible only in this file, so each kind must be instantiated here,
// matching an extern declaration in the header. A new kind without its line here fails to link.
template class CABCommand<IABOpen, kOpenCommand>;
template class CABCommand<IABClose, kCloseCommand>;
template class CABCommand<IABDownload, kDownloadCommand>;
template class CABCommand<IABUpload, kUploadCommand>;
template class CABCommand<IABLookForProviders, kLookForProvidersCommand>;

}  // namespace dirvex
