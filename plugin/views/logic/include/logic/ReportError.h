// Report and go on, as the plug-in's procedures use it: the shared modules'
// report, guarded and the running report of the errors not yet shown.
#pragma once

#include "common/Report.h"

namespace pellion {

using views::guarded;
using views::lastErrors;
using views::report;
using views::reportSilently;
using views::ShowReport;
using views::Where;

}  // namespace pellion
