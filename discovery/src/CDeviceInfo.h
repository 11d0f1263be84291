// A read-only description of one handset, handed out by the discovery
// object; filled once, right after it was made.
#pragma once

#include <string>

#include "platform/automation.h"
#include "platform/comserver.h"
#include "sandrik/SandrikLib.h"

namespace sandrik {

class CDeviceInfo : public platform::DispatchObject<IDeviceInfo, ISupportErrorInfo> {
public:
    CDeviceInfo();

    void Init(const std::string& friendlyName, const std::string& ipAddress, bool passwordProtected);

    HRESULT get_FriendlyName(BSTR* result) override;
    HRESULT get_PasswordProtected(LONG* result) override;
    HRESULT get_IP(BSTR* result) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDeviceInfo ? S_OK : S_FALSE; }

private:
    platform::ModuleLock moduleLock_;
    std::string friendlyName_;
    std::string ipAddress_;
    bool passwordProtected_ = false;
};

// A new description, counted once for the caller.
HRESULT newDeviceInfo(const std::string& friendlyName, const std::string& ipAddress, bool passwordProtected,
                      IDeviceInfo** result);

}  // namespace sandrik
