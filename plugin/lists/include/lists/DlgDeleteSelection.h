// The dialogs behind which a pane deletes its selected entries from the
// shown device, and adds the last deleted ones back. Both write the device
// before they close; the user cannot interrupt them, and nothing else of the
// window takes input while they run.
#pragma once

#include "control/LongOperationDialog.h"

namespace pellion::lists {

class DLVLogic;

class DlgDeleteSelection final : public LongOperationDialog {
public:
    DlgDeleteSelection();
    void setdlvl(DLVLogic& pane) { dlvl_ = &pane; }

private:
    void Run() override;
    DLVLogic* dlvl_ = nullptr;
};

class DlgUndeleteSelection final : public LongOperationDialog {
public:
    DlgUndeleteSelection();
    void setdlvl(DLVLogic& pane) { dlvl_ = &pane; }

private:
    void Run() override;
    DLVLogic* dlvl_ = nullptr;
};

}  // namespace pellion::lists
