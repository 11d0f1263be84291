// How a method of the discovery object fails: one log line naming the
// method (never the exception's text, which may carry what the client
// passed), and the thread's error information with the description.
#pragma once

#include <exception>
#include <string>

#include "comm/Logger.h"
#include "platform/oleauto.h"

namespace sandrik {

// The description of a failure code given without a text of its own.
std::u16string describeFailure(HRESULT code);

// Sets the error information (source Sandrik.Discovery.1, interface
// IDiscovery) and answers code.
HRESULT reportFailure(HRESULT code, const std::u16string& description);

#define SANDRIK_FAILURE_LINE(tag) (NV_ERROR_LINE("[DISCOVERY COM][ERROR]") << tag << std::endl)

// Runs body (which answers an HRESULT); what it raises becomes 0x80040464.
template <class Body>
HRESULT methodFrame(const char* tag, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        SANDRIK_FAILURE_LINE(tag);
        return reportFailure(hr(0x80040464), platform::Bstr(std::string_view(e.what())).wide());
    } catch (...) {
        SANDRIK_FAILURE_LINE(tag);
        return reportFailure(hr(0x80040464), describeFailure(hr(0x80040464)));
    }
}

}  // namespace sandrik
