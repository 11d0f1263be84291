// The frame every automation method of the server runs in: a failure of
// the body is logged, becomes the thread's error information (naming the
// class's ProgID and its interface) and the result 0x80040264.
#pragma once

#include <exception>
#include <string>

#include "comm/Logger.h"
#include "platform/oleauto.h"

namespace dirvex {

struct ErrorOrigin {
    CLSID clsid;
    IID iid;
};

// The description used when a failure has no text of its own.
std::u16string errorText(HRESULT code);

// Sets the error information and answers 0x80040264.
HRESULT reportMethodFailure(const ErrorOrigin& origin, const std::u16string& description);
std::u16string ansiToWide(const std::string& text);

// Runs body (which answers an HRESULT). logText false leaves the
// exception's text out of the log line; the error information has it.
template <class Body>
HRESULT methodFrame(const ErrorOrigin& origin, const char* tag, Body&& body, bool logText = true) {
    try {
        return body();
    } catch (const std::exception& e) {
        if (logText)
            NV_ERROR_LINE("[ERROR]") << tag << e.what() << std::endl;
        else
            NV_ERROR_LINE("[ERROR]") << tag << std::endl;
        return reportMethodFailure(origin, ansiToWide(e.what()));
    } catch (...) {
        NV_ERROR_LINE("[ERROR]") << tag << std::endl;
        return reportMethodFailure(origin, errorText(hr(0x80040264)));
    }
}

}  // namespace dirvex
