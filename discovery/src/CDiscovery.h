// The discovery object: finds WLAN handsets on the local networks, asks one
// for a service port, and logs in to one with its PIN. Lives on the thread
// that made it; its workers only post window messages to its dispatch
// window, whose handler fires the events on that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Discovery.h"
#include "DiscoverySink.h"
#include "LoginThread.h"
#include "comm/DispatchWindow.h"
#include "comm/FindDevice.h"
#include "comm/TaskRequest.h"
#include "platform/automation.h"
#include "platform/comserver.h"
#include "platform/connpt.h"
#include "sandrik/SandrikLib.h"

namespace sandrik {

inline constexpr UINT WM_DEVICE_FOUND = WM_USER + 109;
inline constexpr UINT WM_DISCOVERY_FINISHED = WM_USER + 110;
inline constexpr UINT WM_DISCOVERY_ERROR = WM_USER + 111;
inline constexpr UINT WM_LOGIN_FINISHED = WM_USER + 112;

class CDiscovery : public platform::DispatchObject<IDiscovery, ISupportErrorInfo, IConnectionPointContainer>,
                   public comm::MessageHandler,
                   public DiscoverySink,
                   public LoginPoster {
public:
    CDiscovery();

    // IDiscovery
    HRESULT Gimme(LONG DEVTYPE) override;
    HRESULT GetDeviceInfo(BSTR MAC, IDeviceInfo** ret) override;
    HRESULT Login(BSTR MAC, BSTR Pin, BSTR Nonce, LONG task) override;
    HRESULT FindIPDevice(BSTR MAC, IDeviceInfo** ret) override;
    HRESULT RequestTask(BSTR IP, LONG TID, LONG* port, TaskRequestResult* res) override;
    HRESULT LoginCancel() override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDiscovery ? S_OK : S_FALSE; }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    // Posting, from any thread.
    void deviceFound(const std::string& mac) override { postDeviceFound(mac); }
    void finished() override { postFinished(); }
    void error(LONG code) override { postError(code); }
    void postDeviceFound(const std::string& mac);
    void postFinished();
    void postError(LONG code);
    void postLoginFinished(std::uint32_t login, LONG code) override;

    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    bool isLoginRunning() const;

protected:
    ~CDiscovery() override;

private:
    void addMembers();
    void post(UINT message, WPARAM wParam, LPARAM lParam);
    void cancelLogin();
    HRESULT invalidMac(const char* tag);
    HRESULT deviceInfoOf(const comm::DeviceRecord& record, IDeviceInfo** ret);

    platform::ModuleLock moduleLock_;
    platform::ConnectionPoint events_;
    comm::DispatchWindow window_;
    Discovery engine_;
    comm::FindDevice finder_{1, 3};
    comm::TaskRequest requester_{1, 3};
    LONG deviceType_ = 0;
    LoginAttempts attempts_;
    // The current or last login and its thread; apartment thread only.
    std::shared_ptr<LoginJob> login_;
    std::unique_ptr<comm::Thread> loginThread_;
    std::uint32_t lastLogin_ = 0;
    // Results of logins up to this number were cancelled: any still queued
    // is not fired.
    std::uint32_t cancelledThrough_ = 0;
    bool releasing_ = false;
};

}  // namespace sandrik
