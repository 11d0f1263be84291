/*
 * Turns page-level commands into calls on the logic of one or both panes, and keeps the clipboard,
 * preview and availability state they share. load() must come first, since it stores the pane and
 * page pointers. InitDeviceLists then gives the panes their view logics, runs the modal loader
 * and, once both lists are in, refreshes the host's menu and toolbar items. Edit commands go to
 * the pane that last got the focus, and a cut empties its source only after the paste has reported
 * what arrived. Deactivate saves the column orders, closes the right pane's provider and clears
 * the shared state.
 */
#include "control/DVLogic.h"

#include <algorithm>

#include "control/Dialogs.h"

#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/SharedModules.h"
#include "control/PellionParts.h"
#include "common/RuntimeError.h"
#include "logic/LocalisationProvider.h"
#include "logic/abstractViewLogic.h"
#include "common/Globals.h"
#include "platform/scope_exit.h"

namespace pellion {
namespace {

constexpr const char* ObjectName = "DirectoryViewLogic";


// An item that was never set, or was dropped by DestroyMenuAndToolbarObjects, is an empty
// HostObject and is skipped, so callers need no test of their own.
void setItem(const HostObject& item, std::string_view member, const platform::Variant& value) {
    if (item) item.put(member, value);
}

// Turns a failed COM result into an exception that names the call. Success codes other than S_OK,
// such as S_FALSE, pass.
void check(HRESULT code, const char* what) {
    if (FAILED(code)) throw ShellCallError(what, code);
}

}  // namespace

DVLogic::DVLogic() = default;

// For code that cannot go on without the page: it throws until load() has stored the pointer,
// where other methods test DV and skip the step.
DirectoryView& DVLogic::page() {
    if (!DV) throw views::RuntimeError(views::kErrObjectNotSet, "Object variable or With block variable not set");
    return *DV;
}
DVLogic::~DVLogic() {
    DestroyMenuAndToolbarObjects();
    CancelAllPendingDownloads();
}

// Left pane first, then right. A pane that is not set or has no logic is passed over, so the
// action can use its argument unchecked.
void DVLogic::forEachPane(const std::function<void(PaneLogic&)>& action) {
    for (DirectoryListView* pane : {DLVLeft, DLVRight})
        if (pane && pane->getdlvl()) action(*pane->getdlvl());
}

void DVLogic::load(DirectoryListView& left, DirectoryListView& right, DirectoryView& page) {
    guarded({ObjectName, "Load"}, [&] {
        // The pointers are stored before the panes load, because loading creates each pane's
        // logic, which is handed the page and may reach back through it.
        DLVLeft = &left;
        DLVRight = &right;
        DV = &page;
        bQuitting = false;
        mdlvFocused = nullptr;
        left.load(page);
        right.load(page);
        mblnPreviewEnabled = false;
    });
}

bool DVLogic::BothDevicesOK() {
    // Settled first, so that the next line can dereference both logics without testing them again.
    bool ok = DLVLeft && DLVRight && DLVLeft->getdlvl() && DLVRight->getdlvl();
    return ok && DLVLeft->getdlvl()->IsDeviceOk() && DLVRight->getdlvl()->IsDeviceOk();
}

bool DVLogic::HasBothPCAndDevice() {
    // Stays false unless the whole expression was evaluated, so a failure on the way counts as not
    // having both.
    bool both = false;
    guarded({ObjectName, "HasBothPCAndDevice"}, [&] {
        both = BothDevicesOK() && DLVLeft->getdlvl()->HasAnyProviders() && DLVRight->getdlvl()->HasAnyProviders();
    });
    return both;
}

void DVLogic::UpdateHasBothPCAndDevice() {
    guarded({ObjectName, "UpdateHasBothPCAndDevice"}, [&] {
        // While quitting, both the cached flag and the host's items are left as they were.
        if (bQuitting) return;
        bHasBothPCAndDevice = HasBothPCAndDevice();
        const platform::Variant enabled(bHasBothPCAndDevice);
        // Only these three commands depend on having both sides. DisableMenuAndToolbar also turns
        // off cut, copy, paste, delete and undelete, which are not turned on again here.
        for (const CommandItems* items : {&toolbarItems, &menuItems}) {
            setItem(items->distributors, "Enabled", enabled);
            setItem(items->preview, "Enabled", enabled);
            setItem(items->cleanup, "Enabled", enabled);
        }
    });
}

void DVLogic::Undelete() {
    guarded({ObjectName, "Undelete"}, [&] {
        // Deleted entries can only come from the handset pane.
        if (DLVRight && DLVRight->getdlvl()) DLVRight->getdlvl()->Undelete();
    });
}

void DVLogic::DeleteSelection() {
    guarded({ObjectName, "DeleteSelection"}, [&] {
        // The focused pane is the last one that got the focus; paneLostFocus does not clear it, so
        // a command still finds its pane after the focus has moved to a menu or toolbar.
        if (mdlvFocused && mdlvFocused->getdlvl()) mdlvFocused->getdlvl()->DeleteSelection();
    });
}

void DVLogic::InitDeviceLists(std::shared_ptr<abstractViewLogic> left, std::shared_ptr<abstractViewLogic> right) {
    guarded({ObjectName, "InitDeviceLists"}, [&] {
        DisableMenuAndToolbar();
        // Popped on every way out, a failing load included, so that the
        // hourglass never outlives the load.
        views::BusyCursor busy;
        // The loader runs a modal loop, so a second request can arrive before the first has
        // returned. It only marks both devices as not ready and leaves the running load, its view
        // logics and its loader alone.
        if (mblnLoadingDeviceLists) {
            forEachPane([](PaneLogic& pane) { pane.setDeviceOk(false); });
            return;
        }
        forEachPane([](PaneLogic& pane) { pane.setInsideSearch(true); });
        forEachPane([](PaneLogic& pane) { pane.setDeviceOk(false); });
        // The search texts must be read here, because left and right are moved into the members
        // further down and are null afterwards. Both pane pointers must have been set by load().
        if (DLVLeft->getdlvl() && left) DLVLeft->getdlvl()->InvalidateDevice(left->getStrSearchingForDevice());
        if (DLVRight->getdlvl() && right) DLVRight->getdlvl()->InvalidateDevice(right->getStrSearchingForDevice());
        mblnLoadingDeviceLists = true;
        const platform::ScopeExit loading([this] { mblnLoadingDeviceLists = false; });
        mvlLeft = std::move(left);
        mvlRight = std::move(right);
        if (auto* pane = DLVLeft->getdlvl()) {
            pane->SetViewLogic(mvlLeft);
            pane->InitColumns(PaneSide::Left);
        }
        if (auto* pane = DLVRight->getdlvl()) {
            pane->SetViewLogic(mvlRight);
            pane->InitColumns(PaneSide::Right);
        }
        iddialog = page().parts().deviceListsLoader(*this);
        // Declared after the loading guard and therefore run before it: the loader is gone by the
        // time the flag admits another load. Both guards also run when the load throws.
        const platform::ScopeExit release([this] { iddialog.reset(); });
        // Any other result skips this block, so the items disabled at the start are not enabled
        // again here.
        if (iddialog->run(*DLVLeft, *DLVRight) == DeviceListsLoad::Finished) {
            UpdateHasBothPCAndDevice();
            LoadPreviewOptionState();
        }
    });
}

void DVLogic::FillDirListViewCanceled() {
    // The loader exists only while InitDeviceLists runs; a report that comes outside that time is
    // dropped.
    if (iddialog) iddialog->FillDirListViewCanceled();
}

void DVLogic::FillDirListViewFinished(DirectoryListView& pane) {
    if (iddialog) iddialog->FillDirListViewFinished(pane);
}

void DVLogic::TurnPreviewOn() {
    guarded({ObjectName, "TurnPreviewOn"}, [&] {
        // Set before the panes refresh and lay themselves out, so that whatever they read is
        // already the new mode.
        mblnPreviewEnabled = true;
        forEachPane([](PaneLogic& pane) {
            pane.RefreshPreviewForSelEntry();
            pane.UserControl_Resize();
        });
        // The menu entry takes a Boolean and the toolbar button a LONG of 1 or 0; both have to
        // follow the flag.
        setItem(menuItems.preview, "Checked", platform::Variant(true));
        setItem(toolbarItems.preview, "Value", platform::Variant(LONG{1}));
    });
}

void DVLogic::TurnPreviewOff() {
    guarded({ObjectName, "TurnPreviewOff"}, [&] {
        mblnPreviewEnabled = false;
        forEachPane([](PaneLogic& pane) {
            pane.RefreshPreviewForSelEntry();
            pane.UserControl_Resize();
        });
        if (DV) DV->ResizeSelf();
        setItem(menuItems.preview, "Checked", platform::Variant(false));
        setItem(toolbarItems.preview, "Value", platform::Variant(LONG{0}));
    });
}

void DVLogic::SwitchPreviewsMode() {
    guarded({ObjectName, "SwitchPreviewsMode"}, [&] {
        if (mblnPreviewEnabled)
            TurnPreviewOff();
        else
            TurnPreviewOn();
        // Saved here and not in TurnPreviewOn or TurnPreviewOff, so that restoring the stored mode
        // through LoadPreviewOptionState does not write it back.
        SavePreviewOptionState();
    });
}

void DVLogic::MainMenuCutAction() {
    guarded({ObjectName, "MainMenuCutAction"}, [&] {
        if (mdlvFocused && mdlvFocused->getdlvl()) mdlvFocused->getdlvl()->MainMenuCutAction();
    });
}

void DVLogic::MainMenuCopyAction() {
    guarded({ObjectName, "MainMenuCopyAction"}, [&] {
        if (mdlvFocused && mdlvFocused->getdlvl()) mdlvFocused->getdlvl()->MainMenuCopyAction();
    });
}

void DVLogic::MainMenuPasteAction() {
    guarded({ObjectName, "MainMenuPasteAction"}, [&] {
        if (!mdlvFocused || !mdlvFocused->getdlvl()) return;
        // Copied before the paste, so that the decision to remove rests on the operation the paste
        // began with, even if ClipOp changes while it runs.
        const ClipOperation operation = ClipOp;
        const PasteOutcome outcome = mdlvFocused->getdlvl()->CopyPasteAction();
        if (operation == ClipOperation::Cut) removeCutEntries(outcome);
    });
}

// A cut takes from its source only what the target really holds now: after
// a cancelled, refused or failed transfer the entries stay where they were
// and on the clipboard.
void DVLogic::removeCutEntries(const PasteOutcome& outcome) {
    if (outcome.transfer != PasteOutcome::Transfer::Finished || !ClipSourceProvider) return;
    std::vector<LONG> removed;
    std::vector<LONG> kept;
    // Splits the clipboard ids, keeping their order. With 4, 7, 9 on the clipboard and 9, 4
    // reported as arrived, removed becomes 4, 9 and kept becomes 7.
    for (LONG id : ClipSourceEntriesIds) {
        const bool arrived = std::find(outcome.arrivedSourceIds.begin(), outcome.arrivedSourceIds.end(), id) !=
                             outcome.arrivedSourceIds.end();
        (arrived ? removed : kept).push_back(id);
    }
    // Nothing arrived, so the source is not touched or uploaded and the clipboard stays whole.
    if (removed.empty()) return;
    platform::ComPtr<dirvex::IABEntries> entries;
    check(ClipSourceProvider->get_Entries(entries.put()), "IABProvider.Entries");
    for (std::size_t i = 0; i < removed.size(); ++i) {
        // If 4 goes but 9 is refused, i is 1: kept grows from 7 to 7, 9, while 4 leaves the
        // clipboard because the source no longer lists it. The throw then skips the upload and the
        // reload.
        if (const HRESULT refused = entries->Remove(removed[i]); FAILED(refused)) {
            // What is still in the source stays on the clipboard.
            kept.insert(kept.end(), removed.begin() + static_cast<std::ptrdiff_t>(i), removed.end());
            ClipSourceEntriesIds = kept;
            ClipNotEmpty = true;
            throw ShellCallError("IABEntries.Remove", refused);
        }
    }
    platform::ComPtr<dirvex::IABUpload> upload;
    check(ClipSourceProvider->Upload(upload.put()), "IABProvider.Upload");
    ABCommandResult result = CommandReady;
    check(upload->Start(1, &result), "IABUpload.Start");
    if (DLVRight && DLVRight->getdlvl()) DLVRight->getdlvl()->LoadABFolder();
    ClipSourceEntriesIds = kept;
    // With 7 kept the clipboard still counts as filled; when every entry arrived it is marked
    // empty.
    ClipNotEmpty = !kept.empty();
}

void DVLogic::InitViewMode() {
    guarded({ObjectName, "InitViewMode"}, [&] {
        if (DLVLeft) DLVLeft->setVisible(true);
        if (DLVRight) DLVRight->setVisible(true);
    });
}

void DVLogic::BeforeShow() {
    guarded({ObjectName, "BeforeShow"}, [&] { forEachPane([](PaneLogic& pane) { pane.UserControl_Resize(); }); });
}

void DVLogic::DistributorWizard(const HostObject&) {
    guarded({ObjectName, "DistributorWizard"}, [&] {
        PaneLogic* right = DLVRight ? DLVRight->getdlvl() : nullptr;
        // The wizard needs a ready handset and the flag cached by UpdateHasBothPCAndDevice, so it
        // does nothing until a load has finished with providers on both sides.
        if (!right || !right->HasAnyProviders() || !right->IsDeviceOk() || !bHasBothPCAndDevice) return;
        DistributorWizardArguments arguments;
        arguments.pcLogic = mvlLeft;
        arguments.handsetLogic = mvlRight;
        arguments.handsetName = right->getCurrentDeviceName();
        arguments.aFlag = right->HasCurrentDeviceAnyAFlagSet();
        arguments.handsetIndex = right->getCurrentDeviceIndex();
        arguments.lp = molocalisationprovider;
        page().parts().distributorWizard(DV->window(), arguments);
        // The wizard wrote the PC stores and perhaps the handset.
        if (DLVLeft && DLVLeft->getdlvl()) DLVLeft->getdlvl()->LoadABFolder();
        if (DLVRight && DLVRight->getdlvl()) DLVRight->getdlvl()->LoadABFolder();
    });
}

void DVLogic::DestroyMenuAndToolbarObjects() {
    toolbarItems = {};
    menuItems = {};
}

void DVLogic::DisableMenuAndToolbar() {
    guarded({ObjectName, "DisableMenuAndToolbar"}, [&] {
        const platform::Variant disabled(false);
        for (const CommandItems* items : {&toolbarItems, &menuItems})
            for (const HostObject* item : {&items->distributors, &items->cut, &items->copy, &items->paste,
                                           &items->deleteSelection, &items->undelete, &items->preview, &items->cleanup})
                setItem(*item, "Enabled", disabled);
    });
}

void DVLogic::Deactivate() {
    guarded({ObjectName, "Deactivate"}, [&] {
        // The panes stop first; their column orders are then saved before the provider is closed
        // and the combo boxes are cleaned up.
        forEachPane([](PaneLogic& pane) { pane.Deactivate(); });
        // Column orders read while the lists load are half made.
        if (!mblnLoadingDeviceLists && DLVLeft && DLVLeft->getdlvl())
            DLVLeft->getdlvl()->savecolumnsorder(PaneSide::Left);
        if (!mblnLoadingDeviceLists && DLVRight && DLVRight->getdlvl())
            DLVRight->getdlvl()->savecolumnsorder(PaneSide::Right);
        // Raised before the provider closes, so that code run by the closing can tell that the
        // page is being left.
        bDeactivating = true;
        if (DLVRight && DLVRight->getdlvl()) DLVRight->getdlvl()->CloseCurrentProvider();
        forEachPane([](PaneLogic& pane) { pane.Cleanupcombo(); });
        DestroyMenuAndToolbarObjects();
        UndeleteDLV = nullptr;
        UndeleteEntryCollection.clear();
        // Back to Copy, so that a later paste cannot take the removal path of a forgotten cut.
        // Resetting the provider below also gives up the clipboard's reference to it.
        ClipOp = ClipOperation::Copy;
        ClipSourceProviderType.clear();
        ClipSourceProvider.reset();
        ClipSourceDLV = nullptr;
        ClipSourceEntriesIds.clear();
        ClipNotEmpty = false;
    });
}

void DVLogic::SavePreviewOptionState() {
    guarded({ObjectName, "SavePreviewOptionState"},
            [&] { saveUserSetting(regfoldername, "PreviewState", mblnPreviewEnabled ? "On" : "Off"); });
}

void DVLogic::LoadPreviewOptionState() {
    guarded({ObjectName, "LoadPreviewOptionState"}, [&] {
        // A user without a stored value starts with the preview off. Text other than "On" or "Off"
        // matches neither branch and leaves the current mode as it is.
        const std::string state = userSetting(regfoldername, "PreviewState", "Off");
        if (state == "On")
            TurnPreviewOn();
        else if (state == "Off")
            TurnPreviewOff();
    });
}

void DVLogic::SaveLastUsedDirectory() {
    guarded({ObjectName, "SaveLastUsedDirectory"}, [&] {
        if (DLVLeft && DLVLeft->getdlvl()) DLVLeft->getdlvl()->SaveLastUsedDirRegSetting(PaneSide::Left);
        if (DLVRight && DLVRight->getdlvl()) DLVRight->getdlvl()->SaveLastUsedDirRegSetting(PaneSide::Right);
    });
}

void DVLogic::paneGotFocus(DirectoryListView& pane) {
    guarded({ObjectName, "DLV_GotFocus"}, [&] {
        if (pane.getdlvl()) pane.getdlvl()->ControlGotFocus();
        // Set last, so while ControlGotFocus runs the previous pane still counts as focused. A
        // pane without logic is recorded too, which is why the edit commands test getdlvl() again.
        mdlvFocused = &pane;
    });
}

void DVLogic::paneLostFocus(DirectoryListView& pane) {
    guarded({ObjectName, "DLV_LostFocus"}, [&] {
        if (pane.getdlvl()) pane.getdlvl()->ControlLostFocus();
    });
}

}  // namespace pellion
