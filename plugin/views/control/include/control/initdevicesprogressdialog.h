// The dialog behind which both panes load their device lists when the
// directory page is shown: the left pane first, the right one when the left
// has finished. The panes report the end of their loading to the page, which
// forwards it here.
#pragma once

#include "control/DVLogic.h"
#include "control/LongOperationDialog.h"

namespace pellion {

class DirectoryListView;

class initdevicesprogressdialog final : public lists::LongOperationDialog, public DeviceListsLoader {
public:
    initdevicesprogressdialog();

    void setdlvleft(DirectoryListView& pane) { left_ = &pane; }
    void setdlvright(DirectoryListView& pane) { right_ = &pane; }

    // DeviceListsLoader: shows the dialog modal until both lists loaded or
    // one load was cancelled.
    DeviceListsLoad run(DirectoryListView& left, DirectoryListView& right) override;
    void FillDirListViewFinished(DirectoryListView& pane) override;
    void FillDirListViewCanceled() override;

    DeviceListsLoad result = DeviceListsLoad::Loading;

private:
    void Run() override;

    DirectoryListView* left_ = nullptr;
    DirectoryListView* right_ = nullptr;
};

}  // namespace pellion
