/*
 * Converts between BSTR, UTF-16 and ANSI text and turns a method's failure into COM error
 * information.
 */
#include "MethodFrame.h"

#include "AutomationObject.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

std::u16string errorText(HRESULT code) {
    try {
        if (code == AB_E_INTERNAL) return u"Unrecognized internal error.";
        if (code == E_UNEXPECTED) return u"Unexpected error has occurred, internal code = " + platform::toUtf16(std::to_string(code));
        // HRESULT_CODE keeps the low 16 bits: 0x80040205 gives 517 - 512 = 5, hence
        // "dirvex_error_5".
        const int number = static_cast<int>(HRESULT_CODE(code)) - 512;
        return u"dirvex_error_" + platform::toUtf16(std::to_string(number));
    } catch (...) {
        return u"No error message available.";
    }
}

std::u16string ansiToWide(const std::string& text) { return platform::toUtf16(text, CP_ACP); }

std::string narrow(BSTR text) {
    // SysStringLen is 0 for a null BSTR, which becomes an empty string, and embedded nulls are
    // kept.
    return platform::fromUtf16(std::u16string_view(text ? text : u"", SysStringLen(text)), CP_ACP);
}

std::u16string wide(BSTR text) { return std::u16string(text ? text : u"", SysStringLen(text)); }

HRESULT reportMethodFailure(const ErrorOrigin& origin, const std::u16string& description) {
    std::u16string source;
    LPOLESTR progId = nullptr;
    // The returned string must be freed with CoTaskMemFree; without a registered ProgID, source
    // stays empty.
    if (SUCCEEDED(ProgIDFromCLSID(origin.clsid, &progId)) && progId) {
        source = progId;
        CoTaskMemFree(progId);
    }
    return platform::reportError(AB_E_INTERNAL, origin.iid, source, description);
}

}  // namespace dirvex
