/*
 * Each Run takes the pane pointer out of dlvl_ before it calls runDelete or runUndelete, so a
 * repeated or nested Run finds null and does nothing.
 */
#include "lists/DlgDeleteSelection.h"

#include "lists/DLVLogic.h"

namespace pellion::lists {

DlgDeleteSelection::DlgDeleteSelection() : LongOperationDialog("DlgDeleteSelection") {
    setObjectName("DlgDeleteSelection");
}

void DlgDeleteSelection::Run() {
    DLVLogic* pane = std::exchange(dlvl_, nullptr);
    if (pane) pane->runDelete();
}

DlgUndeleteSelection::DlgUndeleteSelection() : LongOperationDialog("DlgUndeleteSelection") {
    setObjectName("DlgUndeleteSelection");
}

void DlgUndeleteSelection::Run() {
    DLVLogic* pane = std::exchange(dlvl_, nullptr);
    if (pane) pane->runUndelete();
}

}  // namespace pellion::lists
