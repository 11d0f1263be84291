// ABProvider: one phone or PC contact store, its commands, and the
// reports of its entries changing, fired as EntriesChanged.
#pragma once

#include <memory>

#include "comm/DispatchWindow.h"
#include "ABModel.h"
#include "AutomationObject.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

// Wraps one AB::Provider as an automation object that can also take the model's sink calls and
// window messages. The two message numbers differ, so a posted message tells which kind of report
// it carries. The object is built without a model and gets it through setModel.
inline constexpr UINT WM_AB_CONNECTION_ERROR = WM_USER + 101;
inline constexpr UINT WM_AB_ENTRIES_CHANGED = WM_USER + 112;

class CABProvider final : public EventSourceObject<IABProvider>, public comm::MessageHandler, public AB::ProviderSink {
public:
    static constexpr CLSID kClassId = CLSID_ABProvider;
    CABProvider();
    ~CABProvider() override;
    // Takes sole ownership of the model; until this is called model_ is null.
    void setModel(std::unique_ptr<AB::Provider> model);

    HRESULT get_Entries(IABEntries** result) override;
    HRESULT get_name(BSTR* result) override;
    HRESULT Open(IABOpen** result) override;
    HRESULT Close(IABClose** result) override;
    HRESULT Download(IABDownload** result) override;
    HRESULT Upload(IABUpload** result) override;
    HRESULT get_Schema(IABSchema** result) override;
    HRESULT get_State(ABProviderStates* result) override;
    HRESULT get_UID(BSTR* result) override;
    HRESULT get_DeviceType(BSTR* result) override;

    void connectionError(ABConnectionErrors error) override;
    void entriesChanged(ABEntriesChanges change, int id) override;
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::unique_ptr<AB::Provider> model_;
    // Declared after model_, so it is destroyed first, while the model still exists.
    comm::DispatchWindow window_;
};

}  // namespace dirvex
