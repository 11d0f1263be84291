#include "logic/ReportError.h"

#include "common/RuntimeError.h"
#include "common/modErrorHandling.h"

namespace pellion {

// The view logics report the error their handler is holding; the report
// itself, its running text and its dialog are the shared module's, so that
// the plug-in keeps one report whichever of its parts adds to it.
void ReportError(const std::string& objectName, const std::string& procedureName, LONG line,
                 const std::string& extraText, ShowReport show) {
    views::ReportError(views::currentError(), objectName, procedureName, line, extraText,
                       show == ShowReport::Yes ? views::ShowReport::Yes : views::ShowReport::No);
}

const std::string& lastErrors() { return views::lastErrors(); }

}  // namespace pellion
