/*
 * Implements the read-only description of a handset that the discovery object hands out: name,
 * address and whether a password is asked for. newDeviceInfo makes the object and fills it through
 * Init before the caller sees it, so the getters need no check for unset values. Early-bound
 * callers use the typed getters; late-bound ones reach the same getters through the member table
 * built in the constructor, which packs the values into variants.
 */
#include "CDeviceInfo.h"

#include <new>

#include "SandrikModule.h"
#include "comm/TextConversion.h"

using comm::Utf8ToWide;

namespace sandrik {
namespace {

// The caller owns the text in *result. A null text counts as lack of memory unless the source is
// empty, because automation treats a null BSTR as an empty text.
HRESULT newText(const std::string& ansi, BSTR* result) {
    if (!result) return E_POINTER;
    *result = platform::Bstr(Utf8ToWide(ansi)).detach();
    return *result || ansi.empty() ? S_OK : E_OUTOFMEMORY;
}

// Takes over text: it ends up in the variant or, when the caller wants no result, is freed here.
void storeText(VARIANT* result, BSTR text) {
    if (!result) {
        SysFreeString(text);
        return;
    }
    VariantClear(result);
    result->vt = VT_BSTR;
    result->bstrVal = text;
}

}  // namespace

CDeviceInfo::CDeviceInfo() : moduleLock_(sandrikModule()) {
    auto getter = [](auto read) {
        // Arguments and attempts to assign are answered as an unknown member, which keeps the
        // properties read-only.
        return [read](WORD flags, const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
            if (!args.empty() || (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)))
                return DISP_E_MEMBERNOTFOUND;
            return read(result);
        };
    };
    members_.add(u"FriendlyName", dispid::DeviceInfo_FriendlyName, getter([this](VARIANT* result) {
                     BSTR text = nullptr;
                     HRESULT h = get_FriendlyName(&text);
                     if (SUCCEEDED(h)) storeText(result, text);
                     return h;
                 }));
    members_.add(u"PasswordProtected", dispid::DeviceInfo_PasswordProtected, getter([this](VARIANT* result) {
                     LONG value = 0;
                     HRESULT h = get_PasswordProtected(&value);
                     if (SUCCEEDED(h) && result) {
                         VariantClear(result);
                         result->vt = VT_I4;
                         result->lVal = value;
                     }
                     return h;
                 }));
    members_.add(u"IP", dispid::DeviceInfo_IP, getter([this](VARIANT* result) {
                     BSTR text = nullptr;
                     HRESULT h = get_IP(&text);
                     if (SUCCEEDED(h)) storeText(result, text);
                     return h;
                 }));
}

void CDeviceInfo::Init(const std::string& friendlyName, const std::string& ipAddress, bool passwordProtected) {
    friendlyName_ = friendlyName;
    ipAddress_ = ipAddress;
    passwordProtected_ = passwordProtected;
}

HRESULT CDeviceInfo::get_FriendlyName(BSTR* result) { return newText(friendlyName_, result); }

HRESULT CDeviceInfo::get_PasswordProtected(LONG* result) {
    if (!result) return E_POINTER;
    *result = passwordProtected_ ? 1 : 0;
    return S_OK;
}

HRESULT CDeviceInfo::get_IP(BSTR* result) { return newText(ipAddress_, result); }

HRESULT newDeviceInfo(const std::string& friendlyName, const std::string& ipAddress, bool passwordProtected,
                      IDeviceInfo** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    auto* object = new (std::nothrow) CDeviceInfo();
    if (!object) return E_OUTOFMEMORY;
    // Owns the object while Init copies the texts, so an exception there releases it; detach then
    // passes the reference to the caller.
    platform::ComPtr<CDeviceInfo> held(object);
    object->Init(friendlyName, ipAddress, passwordProtected);
    *result = static_cast<IDeviceInfo*>(held.detach());
    return S_OK;
}

}  // namespace sandrik
