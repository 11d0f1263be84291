// The outside application server as its clients bind it: the interfaces,
// their identifiers and the events' dispatch identifiers. Any server in its
// place answers these calls, in this slot order, and fires these events.
#pragma once

#include "platform/com.h"
#include "platform/connpt.h"
#include "platform/oleauto.h"

namespace appsvr {

inline constexpr const char* kProgId = "AppSvr.AppServer";
inline constexpr CLSID CLSID_AppServer{0x9951A1A5, 0x1388, 0x466C, {0xAE, 0x95, 0xB2, 0x1B, 0xD0, 0x05, 0x7E, 0xDB}};

// The events: DISPID 1 carries data, DISPID 2 an error; one text argument.
inline constexpr DISPID DISPID_PBData = 1;
inline constexpr DISPID DISPID_PBError = 2;

struct IPBDownloadEvents : IDispatch {
    static constexpr IID iid{0xE84D8EA7, 0x56E0, 0x4A9C, {0xBF, 0xC9, 0x9F, 0x98, 0x1E, 0x59, 0x92, 0xD0}};
    using base_interface = IDispatch;

protected:
    ~IPBDownloadEvents() = default;
};

struct IPBUploadEvents : IDispatch {
    static constexpr IID iid{0x519EDC06, 0xBAC7, 0x4BAC, {0x94, 0xA6, 0x52, 0xA0, 0xAB, 0xA0, 0x7D, 0xBA}};
    using base_interface = IDispatch;

protected:
    ~IPBUploadEvents() = default;
};

// One phone-book transfer; its events come through its connection point.
struct IPBTransfer : IDispatch {
    static constexpr IID iid{0xF9BDD728, 0x6A6C, 0x4E0E, {0x8C, 0x4D, 0x24, 0xC1, 0xE4, 0xFB, 0xBD, 0xDA}};
    using base_interface = IDispatch;
    virtual HRESULT CancelTransfer() = 0;  // slot 7
    virtual HRESULT StartTransfer() = 0;   // slot 8

protected:
    ~IPBTransfer() = default;
};

struct IAppEnvironment : IDispatch {
    static constexpr IID iid{0x810099A5, 0x2B6D, 0x4DCC, {0xB9, 0x6E, 0x5C, 0x9A, 0x83, 0x37, 0xDC, 0xC5}};
    using base_interface = IDispatch;
    // The device-list XML; the caller frees the text.
    virtual HRESULT GetDeviceList(BSTR* list) = 0;  // slot 7

protected:
    ~IAppEnvironment() = default;
};

struct IAppServer : IDispatch {
    static constexpr IID iid{0xBD23E70A, 0x7F5C, 0x446F, {0xBF, 0x5F, 0xB9, 0x9D, 0xC0, 0x97, 0xB8, 0xB7}};
    using base_interface = IDispatch;
    virtual HRESULT GetVersion(BSTR* version) = 0;                                         // slot 7
    virtual HRESULT GetDownloadTransfer(LONG number, IPBTransfer** transfer) = 0;           // slot 8
    virtual HRESULT GetUploadTransfer(LONG number, BSTR card, IPBTransfer** transfer) = 0;  // slot 9
    virtual HRESULT GetEnvironment(IAppEnvironment** environment) = 0;                      // slot 10

protected:
    ~IAppServer() = default;
};

}  // namespace appsvr
