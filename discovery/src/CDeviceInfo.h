// A read-only description of one handset, handed out by the discovery
// object; filled once, right after it was made.
#pragma once

#include <string>

#include "platform/comserver.h"
#include "sandrik/SandrikLib.h"

namespace sandrik {

class CDeviceInfo : public platform::ComObject<IDeviceInfo, ISupportErrorInfo> {
public:
    CDeviceInfo();

    void Init(const std::string& friendlyName, const std::string& ipAddress, bool passwordProtected);

    HRESULT get_FriendlyName(BSTR* result) override;
    HRESULT get_PasswordProtected(LONG* result) override;
    HRESULT get_IP(BSTR* result) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDeviceInfo ? S_OK : S_FALSE; }
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

private:
    platform::ModuleLock moduleLock_;
    platform::DispatchTable members_;
    std::string friendlyName_;
    std::string ipAddress_;
    bool passwordProtected_ = false;
};

// A new description, counted once for the caller.
HRESULT newDeviceInfo(const std::string& friendlyName, const std::string& ipAddress, bool passwordProtected,
                      IDeviceInfo** result);

}  // namespace sandrik
