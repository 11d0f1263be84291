#include "control/initdevicesprogressdialog.h"

#include "control/DirectoryListView.h"
#include "control/PaneLogic.h"

namespace pellion {

initdevicesprogressdialog::initdevicesprogressdialog() : LongOperationDialog("initdevicesprogressdialog") {
    setObjectName("initdevicesprogressdialog");
}

DeviceListsLoad initdevicesprogressdialog::run(DirectoryListView& left, DirectoryListView& right) {
    setdlvleft(left);
    setdlvright(right);
    showModal();
    return result;
}

void initdevicesprogressdialog::Run() {
    result = DeviceListsLoad::Loading;
    if (PaneLogic* logic = left_ ? left_->getdlvl() : nullptr) logic->FillDirListView(PaneSide::Left);
    // Each pane answers before its FillDirListView returns; a pane that
    // never answered counts as a cancelled load, so that the page is never
    // left marked as loading.
    if (result == DeviceListsLoad::Loading) result = DeviceListsLoad::Cancelled;
}

void initdevicesprogressdialog::FillDirListViewFinished(DirectoryListView& pane) {
    if (&pane == left_) {
        if (PaneLogic* logic = right_ ? right_->getdlvl() : nullptr) logic->FillDirListView(PaneSide::Right);
    } else if (&pane == right_) {
        result = DeviceListsLoad::Finished;
    }
}

void initdevicesprogressdialog::FillDirListViewCanceled() { result = DeviceListsLoad::Cancelled; }

}  // namespace pellion
