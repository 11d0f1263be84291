// Report and go on, as the plug-in's procedures use it: the shared modules'
// report, guarded and the running report of the errors not yet shown.
#pragma once

#include <string>

#include "common/Report.h"
#include "platform/types.h"

namespace pellion {

using views::guarded;
using views::lastErrors;
using views::report;
using views::reportSilently;
using views::ShowReport;
using views::Where;

// The older form of the report, for the procedures that do not name their
// place as Where yet.
inline void ReportError(const std::string& objectName, const std::string& procedureName, LONG,
                        const std::string& extraText, ShowReport show) {
    report(views::currentError(), {objectName, procedureName}, show, extraText);
}

}  // namespace pellion
