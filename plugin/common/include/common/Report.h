// Report and go on, in the one form the shell and the plug-in both use: a
// handler names where it caught the error, reports it and goes on; guarded
// runs a body that way.
#pragma once

#include <functional>
#include <string>

#include "common/RuntimeError.h"
#include "common/modErrorHandling.h"

namespace views {

// Where a handler caught an error: the object and the procedure its report names.
struct Where {
    std::string object;
    std::string procedure;
};

// The plug-in's report (ReportError): the debugger line, the running report
// and, when show says so, the error dialog; extra: more to say, or empty.
void report(const RuntimeError& error, const Where& where, ShowReport show = ShowReport::Yes,
            const std::string& extra = {});

// The report that only the debugger line and the running report hold, for
// handlers that must not open a dialog.
inline void reportSilently(const RuntimeError& error, const Where& where) { report(error, where, ShowReport::No); }

// What a handler does with an error it goes on after.
using Reporter = std::function<void(const RuntimeError&, const Where&)>;

// Runs body; an error it raises (any exception, read as currentError reads
// it) is handed to onError, by default report, and the caller goes on.
// Answers whether the body ran through.
bool guarded(const Where& where, const std::function<void()>& body, const Reporter& onError = {});

}  // namespace views
