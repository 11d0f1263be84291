// SandrikLib 1.0: what a client of the discovery and login server binds to.
// Its interfaces are dual: typed methods for early binding, and IDispatch
// with the DISPIDs below for late binding and for the events.
#pragma once

#include "platform/connpt.h"
#include "platform/oleauto.h"

namespace sandrik {

// --- library, classes, interfaces and the event interface -------------------

inline constexpr GUID LIBID_SandrikLib{0x5F5E1318, 0x4944, 0x44CD, {0xBC, 0x72, 0x32, 0xA6, 0x22, 0x63, 0x0C, 0x05}};
inline constexpr GUID CLSID_Discovery{0x8794C6FB, 0xD176, 0x4C57, {0x80, 0x9B, 0x4E, 0xE7, 0x7B, 0x63, 0x72, 0xF6}};
inline constexpr GUID CLSID_DeviceInfo{0xDB30A9C4, 0x69D0, 0x4314, {0xB4, 0xE8, 0xFB, 0x5B, 0xF4, 0xE5, 0xF3, 0xF9}};
inline constexpr GUID IID_IDiscovery{0x70F5FCF7, 0xA722, 0x4CB3, {0xB4, 0x90, 0xC1, 0x14, 0x61, 0x74, 0x86, 0x74}};
inline constexpr GUID IID_IDeviceInfo{0xFD1738C1, 0x208C, 0x4C8D, {0xB1, 0x96, 0x15, 0x3C, 0xB0, 0xB5, 0x69, 0xF0}};
inline constexpr GUID DIID__IDiscoveryEvents{0xC3813695, 0xC0E1, 0x4F6D,
                                             {0x9C, 0xD3, 0x4B, 0x2D, 0x2F, 0xF1, 0xE3, 0x4A}};

inline constexpr const char* kDiscoveryProgId = "Sandrik.Discovery";
inline constexpr const char* kDeviceInfoProgId = "Sandrik.DeviceInfo";

// --- enumerations -----------------------------------------------------------

enum LoginErrorCode : LONG {
    LoginOK = 0,
    LoginFailed = 1,
    LoginServiceBlocked = 2,
    PreviousLoginWorking = 3,
    HandsetInUse = 4,
    HandsetNotFound = 5,
    LoginUnknownError = 6,
    ProblemWithNetworkInterface = 7,
};

enum TaskRequestResult : LONG {
    TaskRequestOK = 0,
    TaskRequestServiceAlreadyRegistered = 1,
    TaskRequestServiceUnsupported = 2,
    TaskRequestServiceFailedToStart = 3,
    TaskRequestAborted = 100,
    TaskRequestInternalError = 101,
    TaskRequestAdapterNotFound = 102,
    TaskRequestNoReply = 103,
};

// A run stopped before its end reports DiscoveryErrorFatal; a run that met
// a failure reports 1, which has no name.
enum DiscoveryError : LONG {
    DiscoveryErrorFatal = 0,
};

// The failures of the methods; the error information carries the text.
inline constexpr HRESULT SANDRIK_E_INVALID_MAC = hr(0x80040403);
inline constexpr HRESULT SANDRIK_E_INTERNAL = hr(0x80040464);

// --- DISPIDs ----------------------------------------------------------------

namespace dispid {
// IDiscovery
inline constexpr DISPID Discovery_Gimme = 1, Discovery_GetDeviceInfo = 2, Discovery_Login = 3,
                        Discovery_FindIPDevice = 4, Discovery_RequestTask = 5, Discovery_LoginCancel = 6;
// IDeviceInfo
inline constexpr DISPID DeviceInfo_FriendlyName = 1, DeviceInfo_PasswordProtected = 2, DeviceInfo_IP = 3;
// _IDiscoveryEvents
inline constexpr DISPID OnDeviceFound = 1, OnFinished = 2, OnError = 3, OnLoginFinished = 4;
}  // namespace dispid

// --- interfaces -------------------------------------------------------------

struct IDeviceInfo : IDispatch {
    static constexpr IID iid = IID_IDeviceInfo;
    using base_interface = IDispatch;
    virtual HRESULT get_FriendlyName(BSTR* result) = 0;
    // 1 when the handset asks for a password, else 0.
    virtual HRESULT get_PasswordProtected(LONG* result) = 0;
    virtual HRESULT get_IP(BSTR* result) = 0;

protected:
    ~IDeviceInfo() = default;
};

struct IDiscovery : IDispatch {
    static constexpr IID iid = IID_IDiscovery;
    using base_interface = IDispatch;
    // Starts a discovery run: OnDeviceFound for each handset, then OnFinished.
    virtual HRESULT Gimme(LONG DEVTYPE = 0) = 0;
    // The description of a handset that the last run found.
    virtual HRESULT GetDeviceInfo(BSTR MAC, IDeviceInfo** ret) = 0;
    // Returns at once; the result arrives as OnLoginFinished.
    virtual HRESULT Login(BSTR MAC, BSTR Pin, BSTR Nonce, LONG task) = 0;
    // Synchronous; null (and S_OK) when the handset did not answer.
    virtual HRESULT FindIPDevice(BSTR MAC, IDeviceInfo** ret) = 0;
    // Synchronous; port is meaningful only for TaskRequestOK.
    virtual HRESULT RequestTask(BSTR IP, LONG TID, LONG* port, TaskRequestResult* res) = 0;
    virtual HRESULT LoginCancel() = 0;

protected:
    ~IDiscovery() = default;
};

}  // namespace sandrik
