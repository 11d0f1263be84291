// The logic of one directory pane: its devices and providers, the entry
// list with its columns and sorting, the preview of the selection, the
// popup menu, drag and drop, the plug-in's clipboard, deleting and
// undeleting entries, and the pane's layout. The pane control creates one
// when it loads and reaches it directly; the widgets are the control's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>

#include "control/Dialogs.h"
#include "control/PaneLogic.h"
#include "dirvex/DirvexLib.h"
#include "platform/automation.h"
#include "lists/EntriesAtDeletion.h"
#include "lists/EntrySelection.h"
#include "lists/ListRules.h"
#include "lists/PaneLayout.h"
#include "lists/PaneTransfer.h"

class QMimeData;
class QTreeWidgetItem;

namespace pellion {
class DVLogic;
class LocalisationProvider;
}  // namespace pellion

namespace pellion::lists {

class DLVLogic;
class PaneCallbacks;

// The private format of a drag of entries between the panes; it carries the
// drag's serial number, which the page's drag source must match.
inline constexpr const char* kEntriesMimeType = "application/x-norvane-pellion-entries";

// Runs the device change for the combo's current line (the device-change
// dialog in the plug-in).
using DeviceChangeEntryPoint = std::function<void(DLVLogic& pane)>;

// The parts a pane's logic runs with; the plug-in's root gives the dialogs,
// tests may give their own. Every part is needed.
struct PaneParts {
    DeviceChangeEntryPoint changeDevice;
    TransferEntryPoint transfer;  // every paste and drop into the pane
    std::shared_ptr<DialogPresenter> dialogs;  // the forms the pane's dialogs open
};

class DLVLogic final : public QObject, public PaneLogic {
    // Their workers are the pane's delete and undelete.
    friend class DlgDeleteSelection;
    friend class DlgUndeleteSelection;

public:
    DLVLogic(DirectoryView& page, DirectoryListView& pane, PaneParts parts);
    ~DLVLogic() override;

    // --- state the dialogs share -------------------------------------------
    std::shared_ptr<abstractViewLogic> mLogic;
    bool bIsDeviceOK = false;
    bool bInsideSearch = false;
    bool bInsideSwitchDevice = false;
    bool bOwnCloseRequest = false;
    std::u16string strWarningUploadFailed;
    // How long a restored device may stay searching before the pane gives up on it.
    std::chrono::milliseconds searchWaitLimit{10000};

    DirectoryListView& dlv() { return pane_; }
    DVLogic& pageLogic();
    // The forms this pane's dialogs open.
    DialogPresenter& dialogs() const { return *parts_.dialogs; }
    const LocalisationProvider& captions() const;

    // --- PaneLogic ----------------------------------------------------------
    void setInsideSearch(bool inside) override { bInsideSearch = inside; }
    void setDeviceOk(bool ok) override { bIsDeviceOK = ok; }
    bool IsDeviceOk() override { return bIsDeviceOK; }
    bool HasAnyProviders() override;
    void InvalidateDevice(const std::u16string& text) override;
    void SetViewLogic(std::shared_ptr<abstractViewLogic> viewLogic) override;
    void InitColumns(PaneSide side) override;
    void FillDirListView(PaneSide side) override;
    std::u16string getCurrentDeviceName() override;
    LONG getCurrentDeviceID() override;
    LONG getCurrentDeviceIndex() override;
    bool HasCurrentDeviceAnyAFlagSet() override;
    void RefreshPreviewForSelEntry() override;
    void UserControl_Resize() override;
    void ControlGotFocus() override;
    void ControlLostFocus() override;
    void MainMenuCutAction() override;
    void MainMenuCopyAction() override;
    PasteOutcome CopyPasteAction() override;
    void DeleteSelection() override;
    void Undelete() override;
    void LoadABFolder() override;
    void Deactivate() override;
    void savecolumnsorder(PaneSide side) override;
    void CloseCurrentProvider() override;
    void Cleanupcombo() override;
    void SaveLastUsedDirRegSetting(PaneSide side) override;

    // --- devices ------------------------------------------------------------
    void LoadProvidersFinished();
    void LoadProvidersCanceled();
    bool LoadLastUsedDirRegSetting();
    void cbCombo_Click();
    void DownloadDataFromProvider(dirvex::IABProvider* provider);
    void SetDeviceIsOk(bool ok);
    void ShowListView();
    void HideListView();
    void ShowStatusMessage(const std::u16string& text);
    void HideStatusMessage();
    void DeviceChangedCallback(dirvex::IABProviders* source, ABDevicesListChanges change, LONG devId);
    // The provider of a combo line; null for none.
    platform::ComPtr<dirvex::IABProvider> providerAtLine(int line);
    platform::ComPtr<dirvex::IABProvider> currentProvider();
    std::u16string currentProviderType();
    int comboLine() const;

    // --- pairing records of the handsets ---------------------------------------
    // Delete a handset's record from the corporate or the private list.
    void UnregisterWLANXVKDevice(const std::u16string& mac);
    void UnregisterWLANXVBDevice(const std::u16string& mac);
    // Write the PIN of an existing record; a handset without one gets none.
    void UpdatePINforMacXVK(const std::u16string& mac, const std::u16string& pin);
    void UpdatePINforMacXVB(const std::u16string& mac, const std::u16string& pin);

    // --- entry list ---------------------------------------------------------
    void FillProviderContents(int line);
    void lvListView_ColumnClick(int column);
    SortSettings sortSettings() const { return sort_; }
    std::vector<LONG> selectedEntryIds() const;
    // The selected entries of the provider shown, for the clipboard or a drag.
    EntrySelection selection();
    std::vector<std::u16string> columnTexts(int column) const;  // rows in their shown order

    // --- selection, keys, popup, drag and drop -------------------------------
    void SelectAll();
    // True when the key was Ctrl+A (and everything is selected).
    bool lvListView_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    PopupState lvListView_MouseDown(Qt::MouseButton button);
    void RefreshPreview(LONG id);
    std::u16string GetLastSelectedEntryId() const { return lastSelectedKey_; }
    int previewFills() const { return previewFills_; }
    // Fills the page's drag source; the data of the drag, or null when the
    // pane has nothing to drag.
    std::unique_ptr<QMimeData> lvListView_OLEStartDrag();
    // Whether a drag's data may be dropped here: only entries dragged from
    // this plug-in's panes.
    bool acceptsDrop(const QMimeData& data) const;
    PasteOutcome lvListView_OLEDragDrop(const QMimeData& data);
    // The popup's distributor entry: shows and changes the distribution
    // lists of the selected entries of the PC store shown.
    void AssignDistributors();

    // --- clipboard and commands ---------------------------------------------
    void UpdateMenuAndToolbar();
    platform::ComPtr<dirvex::IABEntry> cloneEntry(dirvex::IABProvider* provider, dirvex::IABEntry* entry);
    // After a refused upload (reported): the device's own state comes back into the
    // pane, so no removal or addition of ours stays pending.
    void reloadAfterRefusedUpload(ABCommandResult result, LONG lastError);

    // --- layout ---------------------------------------------------------------
    PaneMetrics metrics() const;
    void SizeListView(const Rect& rect);
    void SizeEntryPreview(const Rect& rect);
    void SizeSplitter(const Rect& rect);
    double previewHeight() const { return previewHeightTwips_; }
    void imgSplitter_MouseDown(double screenY);
    void imgSplitter_MouseMove(double screenY);
    void imgSplitter_DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The user's input in this pane (a key, a drop, a pick of a device, the
    // popup menu) is a command of the page: refused while another one runs.
    bool userCommand(const std::function<void()>& command);

    void wireWidgets();
    void finishWithoutDevices();
    void connectDeviceEvents();
    void disconnectDeviceEvents();
    void reopenShownHandset(dirvex::IABProvider* provider, LONG devId);
    void reloadPcStore(dirvex::IABProvider* changed);
    // The list or the failure text, as the end of a download of the shown provider asks.
    void showDownloadResult(ABCommandResult result);
    void loadColumnOrder(PaneSide side);
    void loadSortSettings();
    void saveSortSettings();
    void applySort();
    void runDelete();
    void runUndelete();
    int rowCount() const;
    void applyLayout(const PaneLayout& layout);
    void placeDeviceLine(const PaneMetrics& m);
    void shareColumnWidths();
    void forBothPanes(const std::function<void(DLVLogic&)>& action);
    bool previewEnabled();

    DirectoryView& page_;
    DirectoryListView& pane_;
    PaneParts parts_;
    std::shared_ptr<LocalisationProvider> lp_;
    platform::ComPtr<PaneCallbacks> callbacks_;
    std::vector<platform::ScopedAdvise> sinks_;
    std::set<LONG> reopening_;  // handsets being reopened, one guard each
    bool bHasFocus = false;
    bool bInsideContentReload = false;
    bool changingDevice_ = false;
    bool loadAnswered_ = false;
    PaneSide side_ = PaneSide::Left;
    SortSettings sort_;
    std::u16string lastSelectedKey_;
    int previewFills_ = 0;
    double previewHeightTwips_ = kPreviewMinHeight;
    std::optional<QPoint> dragStart_;
    // What this pane's last deletion left of the deleted entries' names.
    EntriesAtDeletion entriesAtDeletion_;
};

// Makes a DLVLogic with these parts for each pane control; throws
// std::invalid_argument, naming it, when a part is missing.
PaneLogicFactory directoryPaneLogic(PaneParts parts);

}  // namespace pellion::lists
