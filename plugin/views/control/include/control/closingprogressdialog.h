// The dialog behind which the shown handset is closed when the page is left.
#pragma once

#include "control/LongOperationDialog.h"
#include "dirvex/DirvexLib.h"

namespace pellion {

class closingprogressdialog final : public lists::LongOperationDialog {
public:
    closingprogressdialog();

    platform::ComPtr<dirvex::IABClose> CmdClose;

private:
    void Run() override;
};

}  // namespace pellion
