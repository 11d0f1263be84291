/*
 * Turns a failure code into a readable description and stores a given description as the thread's
 * error information under the discovery object's source and interface.
 */
#include "MethodFailure.h"

#include "sandrik/SandrikLib.h"

namespace sandrik {

std::u16string describeFailure(HRESULT code) {
    try {
        if (code == SANDRIK_E_INTERNAL) return u"Unrecognized internal error. ;)";
        if (code == E_UNEXPECTED) return u"Unexpected error has occured, internal code = 0";
        // Only the low 16 bits count: 0x0465 less 0x400 is 101, giving dirvex_error_101.
        const long number = static_cast<long>(HRESULT_CODE(code)) - 0x400;
        const std::string key = "dirvex_error_" + std::to_string(number);
        return std::u16string(key.begin(), key.end());
    } catch (...) {
        return u"No error message available.";
    }
}

HRESULT reportFailure(HRESULT code, const std::u16string& description) {
    return platform::reportError(code, IID_IDiscovery, u"Sandrik.Discovery.1", description);
}

}  // namespace sandrik
