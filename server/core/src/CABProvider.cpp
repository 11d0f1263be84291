/*
 * Presents one provider to automation clients. Its properties are read from the model on each
 * call, and its entries, schema and commands are handed out as new automation objects. In the
 * other direction the object is the model's sink: it posts connection errors and entry changes to
 * its own window and fires them as events when the messages are dispatched.
 */
#include "CABProvider.h"

#include "CABCommand.h"
#include "CABEntries.h"
#include "CABSchema.h"

namespace dirvex {

CABProvider::CABProvider() : EventSourceObject<IABProvider>(CLSID_ABProvider, DIID__IABProviderEvents) {
    member(u"Entries", dispid::Provider_Entries, this, &CABProvider::get_Entries);
    member(u"name", dispid::Provider_name, this, &CABProvider::get_name);
    member(u"Open", dispid::Provider_Open, this, &CABProvider::Open);
    member(u"Close", dispid::Provider_Close, this, &CABProvider::Close);
    member(u"Download", dispid::Provider_Download, this, &CABProvider::Download);
    member(u"Upload", dispid::Provider_Upload, this, &CABProvider::Upload);
    member(u"Schema", dispid::Provider_Schema, this, &CABProvider::get_Schema);
    member(u"State", dispid::Provider_State, this, &CABProvider::get_State);
    member(u"UID", dispid::Provider_UID, this, &CABProvider::get_UID);
    member(u"DeviceType", dispid::Provider_DeviceType, this, &CABProvider::get_DeviceType);
}

CABProvider::~CABProvider() {
    frame("[~CABProvider]", [&] {
        // Stops the model from calling a sink that is being destroyed. A provider made by the
        // class factory has no model, hence the test.
        if (model_) model_->removeSink(this);
        return S_OK;
    });
}

void CABProvider::setModel(std::unique_ptr<AB::Provider> model) {
    // The handlers are registered before the sink is set, so that a report arriving at once
    // already finds its handler. The model must not be null, which newObject ensures.
    model_ = std::move(model);
    window_.addHandler(WM_AB_CONNECTION_ERROR, this);
    window_.addHandler(WM_AB_ENTRIES_CHANGED, this);
    model_->setSink(this);
}

// Each call makes a new list object, so two reads of Entries give a client two different objects.
// FailureLog::TagOnly replaces the default WithText here and in most methods below; get_State and
// get_DeviceType keep the default.
HRESULT CABProvider::get_Entries(IABEntries** result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProvider::get_Entries]", [&] { return newObject<CABEntries>(modelOf(model_).entries(), result); },
                 FailureLog::TagOnly);
}

// The model's name is already UTF-16 and needs no conversion, unlike the UID and the device type.
HRESULT CABProvider::get_name(BSTR* result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProvider::get_Name]",
        [&] {
            *result = platform::Bstr(modelOf(model_).name()).detach();
            return S_OK;
        },
        FailureLog::TagOnly);
}

// Opens nothing yet: the client receives a command object and has to call its Start. Close,
// Download and Upload follow the same pattern.
HRESULT CABProvider::Open(IABOpen** result) {
    if (!result) return E_POINTER;
    return frame("[CABProvider::Open]", [&] { return newObject<CABOpen>(modelOf(model_).open(), result); },
                 FailureLog::TagOnly);
}

HRESULT CABProvider::Close(IABClose** result) {
    if (!result) return E_POINTER;
    return frame("[CABProvider::Close]", [&] { return newObject<CABClose>(modelOf(model_).close(), result); },
                 FailureLog::TagOnly);
}

HRESULT CABProvider::Download(IABDownload** result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProvider::Download]", [&] { return newObject<CABDownload>(modelOf(model_).download(), result); },
                 FailureLog::TagOnly);
}

HRESULT CABProvider::Upload(IABUpload** result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProvider::Upload]", [&] { return newObject<CABUpload>(modelOf(model_).upload(), result); },
                 FailureLog::TagOnly);
}

// A provider without a schema gives S_OK and a null object, since newObject treats an empty model
// pointer as none.
HRESULT CABProvider::get_Schema(IABSchema** result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProvider::get_Schema]", [&] { return newObject<CABSchema>(modelOf(model_).schema(), result); },
                 FailureLog::TagOnly);
}

HRESULT CABProvider::get_State(ABProviderStates* result) {
    if (!result) return E_POINTER;
    return frame("[CABProvider::get_State]", [&] {
        *result = modelOf(model_).state();
        return S_OK;
    });
}

// The model keeps the UID as narrow text, so it is widened before it becomes a BSTR, which the
// caller then owns.
HRESULT CABProvider::get_UID(BSTR* result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProvider::get_UID]",
        [&] {
            *result = platform::Bstr(ansiToWide(modelOf(model_).uid())).detach();
            return S_OK;
        },
        FailureLog::TagOnly);
}

HRESULT CABProvider::get_DeviceType(BSTR* result) {
    if (!result) return E_POINTER;
    return frame("[CABProvider::get_DeviceType]", [&] {
        *result = platform::Bstr(ansiToWide(modelOf(model_).deviceType())).detach();
        return S_OK;
    });
}

// Posting returns without waiting for the client's handlers, so the model's caller is not held up
// by them and they do not run on its thread.
void CABProvider::connectionError(ABConnectionErrors error) {
    PostMessageA(window_.hwnd(), WM_AB_CONNECTION_ERROR, static_cast<WPARAM>(error), 0);
}

// The change kind travels in wParam and the id in lParam, and handleMessage must unpack them in
// that order. For id 7, lParam is 7 and becomes the second event argument.
void CABProvider::entriesChanged(ABEntriesChanges change, int id) {
    PostMessageA(window_.hwnd(), WM_AB_ENTRIES_CHANGED, static_cast<WPARAM>(change), static_cast<LPARAM>(id));
}

bool CABProvider::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    // A client's handler may release the last outside reference during the event; this one keeps
    // the object alive until the method returns.
    platform::ComPtr<CABProvider> self(this);
    // Only two messages are registered in setModel, so the other branch means changed entries. A
    // connection error carries one argument, a change two.
    if (message == WM_AB_CONNECTION_ERROR)
        fire(dispid::Event_ConnectionError, static_cast<LONG>(wParam));
    else
        fire(dispid::Event_EntriesChanged, static_cast<LONG>(wParam), static_cast<LONG>(lParam));
    return true;
}

}  // namespace dirvex
