// The pane as the address-book server and the view logic call it: a sink of
// a provider collection's DevicesListChanged events, and the late-bound
// callbacks of LoadProviders. Both forward to the pane logic until it lets
// them go.
#pragma once

#include "dirvex/DirvexLib.h"
#include "platform/oleauto.h"

namespace pellion::lists {

class DLVLogic;

class ProvidersSink final : public platform::ComObject<IDispatch> {
public:
    ProvidersSink(DLVLogic& owner, platform::ComPtr<dirvex::IABProviders> source);
    void detach() { owner_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

protected:
    void* findInterface(REFIID riid) override;

private:
    DLVLogic* owner_;
    platform::ComPtr<dirvex::IABProviders> source_;
};

class PaneCallbacks final : public platform::ComObject<IDispatch> {
public:
    explicit PaneCallbacks(DLVLogic& owner);
    void detach() { owner_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

private:
    DLVLogic* owner_;
    platform::DispatchTable members_;
};

}  // namespace pellion::lists
