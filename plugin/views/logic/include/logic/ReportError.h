// Report and go on: the error being handled by a procedure's handler (the
// current error, views::currentError) is written to the debugger output,
// added to the running report and, when asked, shown in the error dialog
// with every error reported since the dialog was last shown. The procedure
// then returns normally.
#pragma once

#include <string>

#include "platform/types.h"

namespace pellion {

enum class ShowReport { No, Yes };

void ReportError(const std::string& objectName, const std::string& procedureName, LONG line,
                 const std::string& extraText, ShowReport show);

// The errors reported since the dialog was last shown, each as a block.
const std::string& lastErrors();

}  // namespace pellion
