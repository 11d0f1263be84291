// Per-thread error information.
#include "platform/oleauto.h"

namespace {

// One object with two faces: it is filled through ICreateErrorInfo and read through IErrorInfo.
// reportError fills it and then stores it for the thread.
class ErrorInfo : public platform::ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) override { return out(guid, guid_); }
    HRESULT GetSource(BSTR* source) override { return text(source, source_); }
    HRESULT GetDescription(BSTR* description) override { return text(description, description_); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return text(helpFile, helpFile_); }
    HRESULT GetHelpContext(DWORD* context) override { return out(context, context_); }

    HRESULT SetGUID(REFGUID guid) override { return set(guid_, guid); }
    HRESULT SetSource(LPOLESTR source) override { return set(source_, wide(source)); }
    HRESULT SetDescription(LPOLESTR description) override { return set(description_, wide(description)); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return set(helpFile_, wide(helpFile)); }
    HRESULT SetHelpContext(DWORD context) override { return set(context_, context); }

private:
    // A null string is stored as an empty one.
    static std::u16string wide(LPOLESTR text) { return text ? std::u16string(text) : std::u16string(); }
    template <class T>
    static HRESULT out(T* target, const T& value) {
        if (!target) return E_INVALIDARG;
        *target = value;
        return S_OK;
    }
    template <class T>
    static HRESULT set(T& field, const T& value) {
        field = value;
        return S_OK;
    }
    // Each call makes a new BSTR and detaches it, so the caller owns it and must free it.
    static HRESULT text(BSTR* target, const std::u16string& value) {
        if (!target) return E_INVALIDARG;
        *target = platform::Bstr(value).detach();
        return S_OK;
    }

    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    DWORD context_ = 0;
};

// Holds at most one error for each thread, so a failure on one thread does not show up on another.
thread_local platform::ComPtr<IErrorInfo> currentError;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    auto object = platform::makeObject<ErrorInfo>();
    return object->QueryInterface(ICreateErrorInfo::iid, reinterpret_cast<void**>(info));
}

// Replaces whatever the thread held before; a null pointer clears it.
HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    currentError = platform::ComPtr<IErrorInfo>(info);
    return S_OK;
}

// Hands the stored reference to the caller and empties the slot. A second call without a new error
// therefore gives null and S_FALSE.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = currentError.detach();
    return *info ? S_OK : S_FALSE;
}

namespace platform {

// Returns the code it was given whether or not the details could be stored, so a caller can write
// it straight into its return statement.
HRESULT reportError(HRESULT code, REFIID interfaceId, std::u16string_view source, std::u16string_view description) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return code;
    // Owned copies supply the terminating zero and the writable pointer that the setters take.
    std::u16string s(source), d(description);
    create->SetGUID(interfaceId);
    if (!s.empty()) create->SetSource(s.data());
    create->SetDescription(d.data());
    // The object is stored through its reading interface, which is the one GetErrorInfo returns.
    SetErrorInfo(0, create.as<IErrorInfo>().get());
    return code;
}

// Reading consumes the error, since GetErrorInfo empties the slot. The result is empty when the
// thread has none.
std::u16string takeErrorDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    Bstr description;
    info->GetDescription(description.put());
    return description.wide();
}

}  // namespace platform
