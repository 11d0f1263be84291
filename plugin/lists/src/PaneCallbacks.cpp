#include "PaneCallbacks.h"

#include "control/SharedModules.h"
#include "lists/DLVLogic.h"

namespace pellion::lists {

ProvidersSink::ProvidersSink(DLVLogic& owner, platform::ComPtr<dirvex::IABProviders> source)
    : owner_(&owner), source_(std::move(source)) {}

HRESULT ProvidersSink::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}
HRESULT ProvidersSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT ProvidersSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT ProvidersSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    if (member != dirvex::dispid::Event_DevicesListChanged || !params || params->cArgs != 2) return S_OK;
    // Arguments arrive last first.
    const auto change = static_cast<ABDevicesListChanges>(platform::Variant(params->rgvarg[1]).toLong());
    const LONG id = platform::Variant(params->rgvarg[0]).toLong();
    // Held for the call: the handler may disconnect this sink while it runs.
    platform::ComPtr<ProvidersSink> self(this);
    if (DLVLogic* owner = owner_) {
        guarded("DLVLogic", "Providers1Events_DevicesListChanged",
                [&] { owner->DeviceChangedCallback(source_.get(), change, id); });
    }
    return S_OK;
}

void* ProvidersSink::findInterface(REFIID riid) {
    return riid == dirvex::DIID__IABProvidersEvents ? static_cast<IDispatch*>(this) : ComObject::findInterface(riid);
}

PaneCallbacks::PaneCallbacks(DLVLogic& owner) : owner_(&owner) {
    const auto add = [this](const char16_t* name, DISPID id, void (DLVLogic::*member)()) {
        members_.add(name, id, [this, member](WORD, const std::vector<VARIANT*>&, VARIANT*) {
            if (owner_) (owner_->*member)();
            return S_OK;
        });
    };
    add(u"LoadProvidersFinished", 1, &DLVLogic::LoadProvidersFinished);
    add(u"LoadProvidersCanceled", 2, &DLVLogic::LoadProvidersCanceled);
    add(u"LoadABFolder", 3, &DLVLogic::LoadABFolder);
}

HRESULT PaneCallbacks::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}
HRESULT PaneCallbacks::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT PaneCallbacks::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return members_.getIDsOfNames(names, count, ids);
}
HRESULT PaneCallbacks::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT*) {
    platform::ComPtr<PaneCallbacks> self(this);
    return members_.invoke(member, flags, params, result);
}

}  // namespace pellion::lists
