/*
 * Runs a body that may throw and lets the caller go on, handing the error to the given handler or
 * else to the shared error report.
 */
#include "common/Report.h"

namespace views {

void report(const RuntimeError& error, const Where& where, ShowReport show, const std::string& extra) {
    ReportError(error, where.object, where.procedure, 0, extra, show);
}

bool guarded(const Where& where, const std::function<void()>& body, const Reporter& onError) {
    try {
        body();
        return true;
    } catch (...) {
        // An exception that the handler itself throws is not caught here and reaches the caller.
        const RuntimeError error = currentError();
        if (onError)
            onError(error, where);
        else
            report(error, where);
        return false;
    }
}

}  // namespace views
