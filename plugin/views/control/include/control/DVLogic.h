// The directory page's logic and the state its panes and dialogs share:
// the plug-in's own clipboard, the drag source, the entries kept for
// undelete, the preview mode, and the host's menu entries and toolbar
// buttons whose Enabled states the page switches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/CommandGate.h"
#include "control/PaneLogic.h"
#include "control/ShellHost.h"
#include "dirvex/DirvexLib.h"

namespace pellion {

class DirectoryView;
class DirectoryListView;
class DVLogic;
class LocalisationProvider;

enum class ClipOperation : LONG { Cut = 0, Copy = 1 };

// How the modal loading of both panes' device lists ended.
enum class DeviceListsLoad : LONG { Loading = 0, Cancelled = 1, Finished = 2 };

// Runs the modal loading of both device lists: the left pane first, then
// the right one; the page forwards each pane's end of loading to it.
class DeviceListsLoader {
public:
    virtual ~DeviceListsLoader() = default;
    virtual DeviceListsLoad run(DirectoryListView& left, DirectoryListView& right) = 0;
    virtual void FillDirListViewFinished(DirectoryListView& pane) = 0;
    virtual void FillDirListViewCanceled() = 0;
};
using DeviceListsLoaderFactory = std::function<std::unique_ptr<DeviceListsLoader>(DVLogic& page)>;

// The host's command entries the page keeps: menu entries or toolbar
// buttons, in the order distributors, cut, copy, paste, delete selection,
// undelete, preview, cleanup (the last always empty).
struct CommandItems {
    HostObject distributors, cut, copy, paste, deleteSelection, undelete, preview, cleanup;
};

class DVLogic {
public:
    DVLogic();
    ~DVLogic();
    DVLogic(const DVLogic&) = delete;
    DVLogic& operator=(const DVLogic&) = delete;

    // --- shared state ---
    std::shared_ptr<LocalisationProvider> molocalisationprovider;
    ClipOperation ClipOp = ClipOperation::Copy;
    bool bQuitting = false;
    bool bDeactivating = false;
    bool bHasBothPCAndDevice = false;
    double splitter_sngEntryPreviewTop = 0;
    double splitter_sngListViewHeight = 0;
    double splitter_sngCaptureY = 0;
    double splitter_sngListViewTop = 0;
    std::u16string DragSourceProviderType;
    platform::ComPtr<dirvex::IABProvider> DragSourceProvider;
    std::vector<LONG> DragSourceEntriesIds;
    DirectoryListView* DragSourceDLV = nullptr;
    platform::ComPtr<dirvex::IABProvider> ClipSourceProvider;
    std::u16string ClipSourceProviderType;
    DirectoryListView* ClipSourceDLV = nullptr;
    std::vector<LONG> ClipSourceEntriesIds;
    bool ClipNotEmpty = false;
    std::vector<platform::ComPtr<dirvex::IABEntry>> UndeleteEntryCollection;
    DirectoryListView* UndeleteDLV = nullptr;
    std::string regfoldername;
    bool mblnPreviewEnabled = false;
    CommandItems toolbarItems;
    CommandItems menuItems;
    DirectoryListView* DLVLeft = nullptr;
    DirectoryListView* DLVRight = nullptr;
    DirectoryView* DV = nullptr;
    // The page's commands, from the host and from the user's input in the
    // panes, one at a time.
    CommandGate commands;

    // --- procedures ---
    void load(DirectoryListView& left, DirectoryListView& right, DirectoryView& page);
    void setregfoldernameforplugin(std::string section) { regfoldername = std::move(section); }
    void CancelAllPendingDownloads() { mblnLoadingDeviceLists = false; }
    bool isLoadingDeviceLists() const { return mblnLoadingDeviceLists; }
    bool BothDevicesOK();
    bool HasBothPCAndDevice();
    void UpdateHasBothPCAndDevice();
    void Undelete();
    void DeleteSelection();
    void InitDeviceLists(std::shared_ptr<abstractViewLogic> left, std::shared_ptr<abstractViewLogic> right);
    void FillDirListViewCanceled();
    void FillDirListViewFinished(DirectoryListView& pane);
    void TurnPreviewOn();
    void TurnPreviewOff();
    void SwitchPreviewsMode();
    void MainMenuCutAction();
    void MainMenuCopyAction();
    void MainMenuPasteAction();
    void InitViewMode();
    void BeforeShow();
    void DistributorWizard(const HostObject& hostForm);
    void DestroyMenuAndToolbarObjects();
    void DisableMenuAndToolbar();
    void Deactivate();
    void SavePreviewOptionState();
    void LoadPreviewOptionState();
    void SaveLastUsedDirectory();
    void setToolbarItems(CommandItems items) { toolbarItems = std::move(items); }
    void setMainMenuItems(CommandItems items) { menuItems = std::move(items); }
    void paneGotFocus(DirectoryListView& pane);
    void paneLostFocus(DirectoryListView& pane);
    DirectoryListView* focusedPane() const { return mdlvFocused; }

private:
    void removeCutEntries(const PasteOutcome& outcome);
    // The page widget the logic was loaded with, and through it the page's parts.
    DirectoryView& page();
    void forEachPane(const std::function<void(PaneLogic&)>& action);

    bool mblnLoadingDeviceLists = false;
    DirectoryListView* mdlvFocused = nullptr;
    std::shared_ptr<abstractViewLogic> mvlLeft;
    std::shared_ptr<abstractViewLogic> mvlRight;
    std::unique_ptr<DeviceListsLoader> iddialog;
};

}  // namespace pellion
