#include "control/closingprogressdialog.h"

#include "logic/ServerCalls.h"

namespace pellion {

closingprogressdialog::closingprogressdialog() : LongOperationDialog("closingprogressdialog") {
    setObjectName("closingprogressdialog");
}

void closingprogressdialog::Run() {
    // A close that fails leaves nothing to do: the page is being left.
    platform::ComPtr<dirvex::IABClose> close = std::move(CmdClose);
    if (close) server::runSynchronously(close.get());
}

}  // namespace pellion
