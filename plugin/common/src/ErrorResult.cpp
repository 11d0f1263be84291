/*
 * Carries run-time errors across automation calls as HRESULTs: a caught exception becomes a result
 * code with its description reported beside it, and a failed call's code becomes a RuntimeError
 * again.
 */
#include "common/ErrorResult.h"

namespace views {
namespace {

constexpr std::uint32_t kRuntimeFacility = 0x800A0000u;

}  // namespace

HRESULT hresultOfError(std::int32_t number) {
    // A negative number already has the form of a failure HRESULT; a positive one such as 13
    // becomes 0x800A000D, which errorOfHresult turns back into 13.
    if (number < 0) return number;
    return static_cast<HRESULT>(kRuntimeFacility | (static_cast<std::uint32_t>(number) & 0xFFFF));
}

RuntimeError errorOfHresult(HRESULT h, const EXCEPINFO& exception) {
    std::string description = platform::utf16ToUtf8(platform::takeErrorDescription());
    if (h == DISP_E_EXCEPTION) {
        // The callee's own code replaces the general one, so the tests below see the real error.
        if (exception.scode) h = exception.scode;
        if (exception.bstrDescription) description = platform::Bstr(exception.bstrDescription).utf8();
    }
    if (h == DISP_E_MEMBERNOTFOUND || h == DISP_E_UNKNOWNNAME)
        return RuntimeError(kErrMemberNotFound, "Object doesn't support this property or method");
    std::int32_t number = h;
    if ((static_cast<std::uint32_t>(h) & 0xFFFF0000u) == kRuntimeFacility) number = h & 0xFFFF;
    if (description.empty()) description = "Automation error";
    return RuntimeError(number, description);
}

HRESULT resultOfCurrentError(std::u16string_view source) noexcept {
    try {
        const auto error = currentError();
        return platform::reportError(hresultOfError(error.number()), IID_IDispatch, source,
                                     platform::utf8ToUtf16(error.description()));
    } catch (...) {
        // Converting the text can itself throw, and an exception leaving a noexcept function would
        // end the program.
        return platform::resultOfCurrentException(source);
    }
}

}  // namespace views
