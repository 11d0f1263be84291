// ABProviders: the providers of one device type, and the driver's reports
// of devices coming, going and changing, fired as DevicesListChanged.
#pragma once

#include <memory>

#include "comm/DispatchWindow.h"
#include "ABModel.h"
#include "AutomationObject.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

// Declares the provider list object together with the message that carries its device reports from
// the model's sink call to the window's handler.
inline constexpr UINT WM_AB_DEVICES_LIST_CHANGED = WM_USER + 100;

class CABProviders final : public EventSourceObject<IABProviders>,
                           public comm::MessageHandler,
                           public AB::ProvidersSink {
public:
    static constexpr CLSID kClassId = CLSID_ABProviders;
    CABProviders();
    ~CABProviders() override;
    void setModel(std::unique_ptr<AB::Providers> model);

    HRESULT get_Item(LONG idx, IABProvider** result) override;
    HRESULT get_DeviceType(BSTR* result) override;
    HRESULT getIdents(SAFEARRAY** idents) override;
    HRESULT LookForProviders(IABLookForProviders** result) override;

    // Only posts the change; clients hear of it when handleMessage runs.
    void devicesListChanged(ABDevicesListChanges change, int deviceId) override;
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::unique_ptr<AB::Providers> model_;
    // Destroyed before model_, being declared after it; the destructor body has taken this object
    // off the model's sinks by then.
    comm::DispatchWindow window_;
};

}  // namespace dirvex
