// ABServer: the object a client creates; its model server reference keeps
// the drivers running while it lives.
#pragma once

#include "AutomationObject.h"
#include "WLANModel.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

class CABServer final : public AutomationObject<IABServer> {
public:
    static constexpr CLSID kClassId = CLSID_ABServer;
    CABServer();
    HRESULT get_Providers(BSTR deviceType, IABProviders** result) override;

private:
    WLAN::Server server_;
};

}  // namespace dirvex
