// What the directory page and the pane control ask of a pane's logic (the
// listing, selection, editing and layout of one pane). The pane control
// holds one and reaches it directly; a pane without one shows nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace pellion {

class abstractViewLogic;
class DirectoryView;
class DirectoryListView;

enum class PaneSide { Left, Right };
const char* paneSideName(PaneSide side);

// How a paste into a pane ended, so that a cut removes from its source only
// what reached the target.
struct PasteOutcome {
    enum class Transfer { NotRun, Finished, Failed };
    Transfer transfer = Transfer::NotRun;
    std::vector<LONG> arrivedSourceIds;  // source entry ids now held by the target
};

class PaneLogic {
public:
    virtual ~PaneLogic() = default;

    virtual void setInsideSearch(bool inside) = 0;
    virtual void setDeviceOk(bool ok) = 0;
    virtual bool IsDeviceOk() = 0;
    virtual bool HasAnyProviders() = 0;
    virtual void InvalidateDevice(const std::u16string& text) = 0;
    virtual void SetViewLogic(std::shared_ptr<abstractViewLogic> viewLogic) = 0;
    virtual void InitColumns(PaneSide side) = 0;
    virtual void FillDirListView(PaneSide side) = 0;

    virtual std::u16string getCurrentDeviceName() = 0;
    virtual LONG getCurrentDeviceID() = 0;
    virtual LONG getCurrentDeviceIndex() = 0;
    virtual bool HasCurrentDeviceAnyAFlagSet() = 0;

    virtual void RefreshPreviewForSelEntry() = 0;
    virtual void UserControl_Resize() = 0;
    virtual void ControlGotFocus() = 0;
    virtual void ControlLostFocus() = 0;

    virtual void MainMenuCutAction() = 0;
    virtual void MainMenuCopyAction() = 0;
    virtual PasteOutcome CopyPasteAction() = 0;
    virtual void DeleteSelection() = 0;
    virtual void Undelete() = 0;
    virtual void LoadABFolder() = 0;

    virtual void Deactivate() = 0;
    virtual void savecolumnsorder(PaneSide side) = 0;
    virtual void CloseCurrentProvider() = 0;
    virtual void Cleanupcombo() = 0;
    virtual void SaveLastUsedDirRegSetting(PaneSide side) = 0;
};

// Makes the logic of a pane when the pane loads (a part of the page).
using PaneLogicFactory = std::function<std::unique_ptr<PaneLogic>(DirectoryView& page, DirectoryListView& pane)>;

}  // namespace pellion
