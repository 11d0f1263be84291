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

// Whether a failure's log line carries the exception's text; without it,
// only the error information has it.
enum class FailureLog { WithText, TagOnly };

// Runs body (which answers an HRESULT).
template <class Body>
HRESULT methodFrame(const ErrorOrigin& origin, const char* tag, Body&& body,
                    FailureLog log = FailureLog::WithText) {
    try {
        return body();
    } catch (const std::exception& e) {
        if (log == FailureLog::WithText)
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
