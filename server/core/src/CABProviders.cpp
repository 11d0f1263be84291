/*
 * Exposes a set of providers to automation clients and turns the model's device list reports into
 * events. The constructor enters the members by name and dispid; setModel must follow, as the
 * methods work on the model it supplies. A report travels from devicesListChanged through a
 * message posted to window_ to handleMessage, which fires the event.
 */
#include "CABProviders.h"

#include "ArrayDelivery.h"
#include "CABCommand.h"
#include "CABProvider.h"

namespace dirvex {

CABProviders::CABProviders() : EventSourceObject<IABProviders>(CLSID_ABProviders, DIID__IABProvidersEvents) {
    member(u"Item", dispid::Providers_Item, this, &CABProviders::get_Item);
    member(u"DeviceType", dispid::Providers_DeviceType, this, &CABProviders::get_DeviceType);
    members_.add(u"getIdents", dispid::Providers_getIdents, binder::bindArray(this, &CABProviders::getIdents, VT_I4));
    member(u"LookForProviders", dispid::Providers_LookForProviders, this, &CABProviders::LookForProviders);
}

CABProviders::~CABProviders() {
    frame("[~CABProviders]", [&] {
        // model_ is still null here if setModel never ran.
        if (model_) model_->removeSink(this);
        return S_OK;
    });
}

void CABProviders::setModel(std::unique_ptr<AB::Providers> model) {
    model_ = std::move(model);
    window_.addHandler(WM_AB_DEVICES_LIST_CHANGED, this);
    // Comes last, so that the handler is in place before the model can report through this sink.
    model_->setSink(this);
}

HRESULT CABProviders::get_Item(LONG idx, IABProvider** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return frame("[CABProviders::get_Item]", [&] {
        auto& model = modelOf(model_);
        // An unknown index is no failure: the caller gets S_OK and a null provider.
        if (!model.exists(idx)) return S_OK;
        return newObject<CABProvider>(model.item(idx), result);
    });
}

HRESULT CABProviders::get_DeviceType(BSTR* result) {
    if (!result) return E_POINTER;
    return frame("[CABProviders::get_DeviceType]", [&] {
        *result = platform::Bstr(ansiToWide(modelOf(model_).deviceType())).detach();
        return S_OK;
    });
}

HRESULT CABProviders::getIdents(SAFEARRAY** idents) {
    return frame("[CABProviders::getIdents]", [&] {
        std::vector<int> ids;
        modelOf(model_).idents(ids);
        return deliverIds(idents, ids);
    });
}

HRESULT CABProviders::LookForProviders(IABLookForProviders** result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABProviders::LookForProviders]",
        [&] { return newObject<CABLookForProviders>(modelOf(model_).lookForProviders(), result); },
        FailureLog::TagOnly);
}

void CABProviders::devicesListChanged(ABDevicesListChanges change, int deviceId) {
    // PostMessage does not wait, so the event fires later, on the thread that owns the window, and
    // the reporting thread is not held up by clients. Both values travel inside the message
    // parameters, leaving nothing to free if it is never handled.
    PostMessageA(window_.hwnd(), WM_AB_DEVICES_LIST_CHANGED, static_cast<WPARAM>(change),
                 static_cast<LPARAM>(deviceId));
}

bool CABProviders::handleMessage(UINT, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    // Keeps the object alive through the call: a client's event handler may release the last
    // outside reference.
    platform::ComPtr<CABProviders> self(this);
    fire(dispid::Event_DevicesListChanged, static_cast<LONG>(wParam), static_cast<LONG>(lParam));
    return true;
}

}  // namespace dirvex
