/*
 * Runs one directory pane: fills its entry list from the provider on the combo's line, keeps the
 * preview in step with the selection, and turns widget events into commands. Signals and filtered
 * events arrive through wireWidgets and eventFilter; many of them pass userCommand, which refuses
 * work while the page is busy. The view logic from SetViewLogic supplies providers and columns and
 * must be set before columns or entries are loaded. Combo lines count from 0 while the collections
 * behind them count from 1, so lookups by line add one. A fill empties the list first and sorts
 * before it picks a row.
 */
#include "lists/DLVLogic.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>
#include <stdexcept>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/EntryPreview.h"
#include "PaneCallbacks.h"
#include "PaneShared.h"
#include "lists/DeviceReactions.h"
#include "lists/EntrySelection.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "control/Twips.h"
#include "lists/PaneTransfer.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"
#include "logic/abstractViewLogic.h"
#include "platform/debug.h"
#include "platform/text.h"
#include "logic/moreHelpers.h"
#include "common/Globals.h"
#include "common/RuntimeError.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;
using namespace panes;

// Kept in lastSelectedKey_ while the preview shows no entry. The next single selection then
// compares unequal and fills the preview, even when it is the row that was shown before.
constexpr char16_t kNoPreview[] = u"sjdhfsk#$%^*)(*&%nergewrfhksdfhkwehrfkwerf";
// A row orders by its sort column without regard to letter case.
class EntryRow final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // A row that is not yet in a tree has no sort column to ask for, so it compares by its
        // first column.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return cellTextLess(text(column), other.text(column));
    }
};

}  // namespace

using namespace panes;

// --- wiring ---------------------------------------------------------------

DLVLogic::DLVLogic(DirectoryView& page, DirectoryListView& pane, PaneParts parts)
    : page_(page), pane_(pane), parts_(std::move(parts)) {
    // Shares the page's texts, or makes an own set, so that lp_ is not null when captions()
    // dereferences it.
    lp_ = page.mLogic && page.mLogic->molocalisationprovider ? page.mLogic->molocalisationprovider
                                                             : std::make_shared<LocalisationProvider>();
    callbacks_ = platform::makeObject<PaneCallbacks>(*this);
    strWarningUploadFailed = lp_->mstrDataUplaodFailedReloadingData;
    lastSelectedKey_ = kNoPreview;
    // The splitter state lives in the page's logic, shared by the panes; it needs a list top
    // before the first drag or resize reads it.
    if (page.mLogic) page.mLogic->splitter_sngListViewTop = listTopFor(metrics());
    pane_.mnuDistributors->setText(toQString(lp_->mstrDistributors3DOTS));
    pane_.mnuCut->setText(toQString(lp_->mstrCut));
    pane_.mnuCopy->setText(toQString(lp_->mstrCopy));
    pane_.mnuPaste->setText(toQString(lp_->mstrPaste));
    pane_.mnuDeleteSelection->setText(toQString(lp_->mstrDeleteSelection));
    // The pane's parts go where the layout rules put them (UserControl_Resize).
    if (pane_.layout()) pane_.layout()->setEnabled(false);
    // Lifts the height limits of the widget, because Qt clamps a geometry to them and the splitter
    // would not take the height the layout gives it.
    pane_.picSplitter->setMinimumHeight(0);
    pane_.picSplitter->setMaximumHeight(QWIDGETSIZE_MAX);
    wireWidgets();
}

// The view logic is shared and the callbacks object is reference counted, so both may outlive the
// pane. Events stop first, then the callbacks let go of this object, then the view logic drops its
// reference to them.
DLVLogic::~DLVLogic() {
    disconnectDeviceEvents();
    if (callbacks_) callbacks_->detach();
    if (mLogic) mLogic->SetDirectoryListView(nullptr);
}

// For callers that cannot work without the page's logic: throws instead of handing out a null
// reference. Code that can do without it tests page_.mLogic itself.
DVLogic& DLVLogic::pageLogic() {
    if (!page_.mLogic) server::throwObjectNotSet();
    return *page_.mLogic;
}

const LocalisationProvider& DLVLogic::captions() const { return *lp_; }

void DLVLogic::wireWidgets() {
    QTreeWidget* list = pane_.lvListView;
    list->header()->setSectionsClickable(true);
    list->header()->setSectionsMovable(true);
    connect(list->header(), &QHeaderView::sectionClicked, this, [this](int column) { lvListView_ColumnClick(column); });
    // Qt emits activated for a choice by the user only, also when the same line is chosen again.
    // An index set by code therefore does not start a device change through this connection.
    connect(pane_.cbCombo, qOverload<int>(&QComboBox::activated), this,
            [this](int) { userCommand([this] { cbCombo_Click(); }); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this] {
        userCommand([this] {
            guarded({kObject, "lvListView_MouseDown"}, [&] {
                // The actions are enabled or disabled before the menu opens, so that it shows the
                // state of this moment.
                lvListView_MouseDown(Qt::RightButton);
                pane_.PopupMenu_mnuPopup();
            });
        });
    });
    connect(pane_.mnuCut, &QAction::triggered, this, [this] { MainMenuCutAction(); });
    connect(pane_.mnuCopy, &QAction::triggered, this, [this] { MainMenuCopyAction(); });
    // A paste goes through the page's logic, because the clip and its source type are kept there
    // and not in the pane.
    connect(pane_.mnuPaste, &QAction::triggered, this,
            [this] { guarded({kObject, "mnuPaste_Click"}, [&] { pageLogic().MainMenuPasteAction(); }); });
    connect(pane_.mnuDeleteSelection, &QAction::triggered, this, [this] { DeleteSelection(); });
    connect(pane_.mnuDistributors, &QAction::triggered, this,
            [this] { guarded({kObject, "mnuDistributors_Click"}, [&] { AssignDistributors(); }); });
    // The list itself receives the keys, its viewport the mouse, drag and resize events, so both
    // need the filter.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->viewport()->setAcceptDrops(true);
    list->setAcceptDrops(true);
    pane_.picSplitter->installEventFilter(this);
    pane_.installEventFilter(this);
}

// Answers whether the command ran. False means that the page was busy and nothing happened;
// callers use it to swallow a key or to ignore a drop.
bool DLVLogic::userCommand(const std::function<void()>& command) {
    // Without its page the command itself reports what is missing.
    if (!page_.mLogic) {
        command();
        return true;
    }
    return page_.mLogic->commands.runUnlessBusy(command) == CommandRun::Ran;
}

// True consumes an event, false lets the widget handle it as well. Presses and resizes of the list
// are therefore only observed, while drops and splitter moves are taken over completely.
bool DLVLogic::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* list = pane_.lvListView;
    if (watched == &pane_) {
        if (event->type() == QEvent::Resize) UserControl_Resize();
        return false;
    }
    if (watched == list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        bool handled = false;
        const bool ran = userCommand([&] {
            guarded({kObject, "lvListView_KeyDown"}, [&] { handled = lvListView_KeyDown(key->key(), key->modifiers()); });
        });
        // A key refused because the page is busy is consumed too; passed on, it could still move
        // the list's selection under the running command.
        if (!ran) return true;
        // Qt's own select-all would also answer Ctrl+Shift+A.
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) return true;
        return handled;
    }
    if (watched == list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Remembers where a drag could begin. The press still goes to the list, which selects
            // the row.
            if (mouse->button() == Qt::LeftButton) dragStart_ = mouse->position().toPoint();
            return false;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton) || !dragStart_) return false;
            // Below Qt's drag distance the move still counts as a click. With a distance of 10, a
            // move of 6 right and 3 down adds up to 9 and starts nothing; 6 and 4 starts the drag.
            if ((mouse->position().toPoint() - *dragStart_).manhattanLength() < QApplication::startDragDistance())
                return false;
            // Cleared before the drag starts, so that one press leads to one attempt at most.
            dragStart_.reset();
            if (list->selectedItems().isEmpty()) return false;
            std::unique_ptr<QMimeData> data;
            guarded({kObject, "lvListView_OLEStartDrag"}, [&] { data = lvListView_OLEStartDrag(); });
            if (!data) return true;
            // The drag takes ownership of the data, hence the release, and Qt deletes the drag
            // object itself. exec returns only when the drag has ended.
            auto* drag = new QDrag(list);
            drag->setMimeData(data.release());
            drag->exec(Qt::CopyAction);
            return true;
        }
        case QEvent::MouseButtonRelease:
            dragStart_.reset();
            return false;
        case QEvent::Resize:
            // The list's own width settles after the pane's layout has run.
            shareColumnWidths();
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events both derive from QDropEvent, so one cast serves both. The
            // offer is refused while a command runs, which shows the user that a drop would have
            // no effect.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!(page_.mLogic && page_.mLogic->commands.busy()) && acceptsDrop(*drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The data is tested first, then the busy state; if either refuses, the drop is
            // ignored below. The event is consumed in both cases, so the tree's own drop handling
            // does not run.
            const bool ran = acceptsDrop(*drop->mimeData()) && userCommand([&] {
                drop->acceptProposedAction();
                lvListView_OLEDragDrop(*drop->mimeData());
            });
            if (!ran) {
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }
    if (watched == pane_.picSplitter) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Screen coordinates, because the bar moves along with the drag and positions relative
            // to it would shift under the mouse.
            imgSplitter_MouseDown(static_cast<QMouseEvent*>(event)->globalPosition().y());
            return true;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() & Qt::LeftButton) imgSplitter_MouseMove(mouse->globalPosition().y());
            return true;
        }
        case QEvent::MouseButtonDblClick:
            imgSplitter_DblClick();
            return true;
        default:
            return false;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- devices and providers ---------------------------------------------------

bool DLVLogic::HasAnyProviders() {
    bool any = false;
    guarded({kObject, "HasAnyProviders"}, [&] {
        const auto providers = mLogic ? mLogic->GetProviders() : nullptr;
        any = providers && providers->count() > 0;
    });
    return any;
}

// Takes a share of the view logic and gives it the callbacks object through which it reaches the
// pane. A null logic is allowed: HasAnyProviders then answers false and providerAtLine answers
// null.
void DLVLogic::SetViewLogic(std::shared_ptr<abstractViewLogic> viewLogic) {
    guarded({kObject, "SetViewLogic"}, [&] {
        mLogic = std::move(viewLogic);
        if (mLogic) mLogic->SetDirectoryListView(ComPtr<IDispatch>(callbacks_.get()));
    });
}

std::u16string DLVLogic::getCurrentDeviceName() {
    std::u16string name;
    // The device index goes into item() as it is, without the one that a combo line needs added.
    guarded({kObject, "getCurrentDeviceName"}, [&] { name = mLogic->GetProviderNames()->item(mLogic->getCurrentDevIdx()); });
    return name;
}

LONG DLVLogic::getCurrentDeviceID() {
    LONG id = 0;
    guarded({kObject, "getCurrentDeviceID"}, [&] {
        // The ids are kept as text; stol throws when the text does not begin with a number.
        id = static_cast<LONG>(std::stol(platform::utf16ToUtf8(mLogic->GetProviderDevIds()->item(mLogic->getCurrentDevIdx()))));
    });
    return id;
}

LONG DLVLogic::getCurrentDeviceIndex() {
    LONG index = -1;
    guarded({kObject, "getCurrentDeviceIndex"}, [&] { index = mLogic->getCurrentDevIdx(); });
    return index;
}

bool DLVLogic::HasCurrentDeviceAnyAFlagSet() {
    return mLogic && mLogic->HasAFlagColumn() && mLogic->HasCurrentDeviceAnyAFlagSet();
}

int DLVLogic::comboLine() const { return pane_.cbCombo->currentIndex(); }

ComPtr<dirvex::IABProvider> DLVLogic::providerAtLine(int line) {
    const auto providers = mLogic ? mLogic->GetProviders() : nullptr;
    if (!providers || line < 0 || line >= providers->count()) return nullptr;
    return providers->item(line + 1);
}

ComPtr<dirvex::IABProvider> DLVLogic::currentProvider() { return providerAtLine(comboLine()); }

std::u16string DLVLogic::currentProviderType() {
    const auto types = mLogic ? mLogic->getProviderTypes() : nullptr;
    const int line = comboLine();
    if (!types || line < 0 || line >= types->count()) return {};
    return types->item(line + 1);
}

void DLVLogic::cbCombo_Click() {
    // A click raised while a device change runs (its own index changes) is not a new one.
    if (changingDevice_) return;
    guarded({kObject, "cbCombo_Click"}, [&] {
        // Held until the end of this block, so that index changes made by the device change return
        // early above.
        const auto changing = platform::raisedFor(changingDevice_);
        parts_.changeDevice(*this);
    });
    // A step of its own after the change, when the flag is no longer held, so that the preview
    // follows the device now shown.
    guarded({kObject, "cbCombo_Click"}, [&] { RefreshPreviewForSelEntry(); });
}

// The download goes by the combo's line and not by the provider passed in, so the provider must be
// the one on the current line. One that is not opened is reported as unavailable without a
// download.
void DLVLogic::DownloadDataFromProvider(dirvex::IABProvider* provider) {
    if (server::state(provider) != ProviderOpened) {
        InvalidateDevice(lp_->mstrDeviceNotAvailable);
        return;
    }
    showDownloadResult(mLogic->Download(static_cast<SHORT>(comboLine())));
}

// Entries are filled last, after the device counts as good, because a fill refreshes the preview
// and that reads bIsDeviceOK. A failed download covers the list with a message but leaves that
// flag as it was, unlike InvalidateDevice.
void DLVLogic::showDownloadResult(ABCommandResult result) {
    switch (viewAfterDownload(result)) {
    case DownloadView::ShowEntries:
        ShowListView();
        HideStatusMessage();
        SetDeviceIsOk(true);
        FillProviderContents(comboLine());
        break;
    case DownloadView::ShowDownloadFailed:
        HideListView();
        ShowStatusMessage(lp_->mstrDownloadingABEntriesFailed);
        break;
    case DownloadView::Unchanged:
        break;
    }
}

namespace {

// The four methods below differ in their list and operation: the XVK ones work on kCorporateList,
// the XVB ones on kPrivateList. Swapping the two would change an entry in the wrong list.
std::string pairingList(const char* list) { return std::string(registration::kPairingPath) + "\\" + list; }

}  // namespace

void DLVLogic::UnregisterWLANXVKDevice(const std::u16string& mac) {
    registration::DeleteRegisteredDevice(pairingList(registration::kCorporateList), platform::utf16ToUtf8(mac));
}

void DLVLogic::UnregisterWLANXVBDevice(const std::u16string& mac) {
    registration::DeleteRegisteredDevice(pairingList(registration::kPrivateList), platform::utf16ToUtf8(mac));
}

void DLVLogic::UpdatePINforMacXVK(const std::u16string& mac, const std::u16string& pin) {
    registration::ReplaceUserRegPin(pairingList(registration::kCorporateList), platform::utf16ToUtf8(mac),
                                    platform::utf16ToUtf8(pin));
}

void DLVLogic::UpdatePINforMacXVB(const std::u16string& mac, const std::u16string& pin) {
    registration::ReplaceUserRegPin(pairingList(registration::kPrivateList), platform::utf16ToUtf8(mac),
                                    platform::utf16ToUtf8(pin));
}

// The flag is set before the rest because the preview refresh reads it. Qt reports the combo as
// invisible also when a parent is hidden, so a pane out of sight does not update the menu and
// toolbar.
void DLVLogic::SetDeviceIsOk(bool ok) {
    bIsDeviceOK = ok;
    if (pane_.cbCombo->isVisible()) UpdateMenuAndToolbar();
    RefreshPreviewForSelEntry();
    if (page_.mLogic) page_.mLogic->UpdateHasBothPCAndDevice();
}

// Switches the frame only; the rows and their selection stay as they are.
void DLVLogic::ShowListView() { pane_.shShape->setVisible(true); }
void DLVLogic::HideListView() { pane_.shShape->setVisible(false); }

void DLVLogic::ShowStatusMessage(const std::u16string& text) {
    pane_.pbNone->setVisible(true);
    pane_.lblNotLoaded->setText(toQString(text));
    pane_.lblNotLoaded->setVisible(true);
}

void DLVLogic::HideStatusMessage() {
    pane_.pbNone->setVisible(false);
    pane_.lblNotLoaded->setVisible(false);
}

void DLVLogic::InvalidateDevice(const std::u16string& text) {
    HideListView();
    ShowStatusMessage(text);
    SetDeviceIsOk(false);
}

void DLVLogic::Cleanupcombo() { pane_.cbCombo->clear(); }

// --- entry list, columns and sorting ------------------------------------------

void DLVLogic::InitColumns(PaneSide side) {
    guarded({kObject, "InitColumns"}, [&] {
        pane_.cbCombo->clear();
        pane_.RemoveAllColumns();
        // Names and widths are matched by position, counted from 1. A name without a width gets
        // 1000: with three names and two widths, the third column gets it.
        const auto names = mLogic->GetColumnNames();
        const auto widths = mLogic->GetColumnWidths();
        for (LONG i = 1; names && i <= names->count(); ++i)
            pane_.AddListColumn(toQString(names->item(i)), widths && i <= widths->count() ? widths->item(i) : 1000);
        loadColumnOrder(side);
    });
}

void DLVLogic::applySort() {
    QTreeWidget* list = pane_.lvListView;
    // Without a sort the rows keep their present order and the header shows no arrow. A list
    // without columns has nothing to sort by.
    if (!sort_.sorted || list->columnCount() == 0) {
        list->header()->setSortIndicatorShown(false);
        return;
    }
    const Qt::SortOrder order = sort_.direction == SortDirection::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    list->header()->setSortIndicatorShown(true);
    // Must come before sorting: EntryRow compares by the tree's sort column, which Qt takes from
    // this indicator.
    list->header()->setSortIndicator(sort_.key, order);
    list->sortItems(sort_.key, order);
}

void DLVLogic::lvListView_ColumnClick(int column) {
    guarded({kObject, "lvListView_ColumnClick"}, [&] {
        sort_ = sortClick(sort_, column);
        applySort();
        saveSortSettings();
    });
}

void DLVLogic::LoadABFolder() {
    guarded({kObject, "LoadABFolder"}, [&] {
        FillProviderContents(comboLine());
        // The fill refreshes the preview before it makes the first row current, so this second
        // call brings the preview in line with that row.
        RefreshPreviewForSelEntry();
    });
}

void DLVLogic::FillProviderContents(int line) {
    guarded({kObject, "FillProviderContents"}, [&] {
        views::BusyCursor busy;
        QTreeWidget* list = pane_.lvListView;
        // Emptied before any check, so that no selected line, or a store type not handled here,
        // leaves an empty list and not the rows of the previous device.
        list->clear();
        // Entry ids can come back with changed contents after a reload, so an equal key must not
        // keep the old preview.
        lastSelectedKey_ = kNoPreview;
        if (line == -1) return;
        ComPtr<dirvex::IABProvider> provider = server::require(providerAtLine(line));
        ComPtr<dirvex::IABEntries> entries = server::entries(provider.get());
        const std::u16string type = server::deviceType(provider.get());
        const StoreFamily family = familyOf(type);
        const bool aFlagList = hasAFlagColumn(family);
        if (!aFlagList && family != StoreFamily::PcStore) return;
        const auto properties = mLogic->GetColumnsPropertyNames();
        const std::vector<std::u16string> props = properties ? properties->values() : std::vector<std::u16string>{};
        long count = 0, flagged = 0;
        QList<QTreeWidgetItem*> rows;
        for (LONG id : server::idents(entries.get())) {
            ++count;
            if (props.empty()) continue;
            ComPtr<dirvex::IABEntry> entry = server::item(entries.get(), id);
            auto* row = new EntryRow();
            // Property c belongs to column c; the two lists must stay in the same order.
            for (std::size_t c = 0; c < props.size(); ++c) {
                std::u16string value = server::property(entry.get(), props[c]);
                if (aFlagList && props[c] == u"ArchiveFlag") {
                    // Counted on the raw value, before the next line replaces it with the text of
                    // the cell.
                    if (value == u"1") ++flagged;
                    value = aFlagCell(value);
                }
                row->setText(static_cast<int>(c), toQString(value));
            }
            // The key stays with the row when it is sorted, so the selection and the preview find
            // the entry by it and not by position.
            row->setData(0, kKeyRole, toQString(entryListKey(id)));
            rows.append(row);
        }
        list->addTopLevelItems(rows);
        // The property has a space in its name except for the type DeviceWLAN; with the wrong
        // spelling no header would get the entry count.
        const std::u16string lastName = type == u"DeviceWLAN" ? u"LastName" : u"Last Name";
        const auto names = mLogic->GetColumnNames();
        for (int c = 0; c < list->columnCount() && c < static_cast<int>(props.size()); ++c) {
            // Starts from the plain column name and not from the present header, so a new fill
            // replaces the old count. With 120 entries, 3 of them flagged, the last name column
            // gets 120 and the flag column 3.
            const std::u16string& caption = names->item(c + 1);
            if (props[static_cast<std::size_t>(c)] == lastName)
                list->headerItem()->setText(c, toQString(headerWithCount(caption, count)));
            else if (aFlagList && props[static_cast<std::size_t>(c)] == u"ArchiveFlag")
                list->headerItem()->setText(c, toQString(headerWithCount(caption, flagged)));
        }
        // The counts made the headers longer.
        shareColumnWidths();
        // Sorted before a row is picked, so that item 0 below is the row the user sees at the top.
        applySort();
        RefreshPreviewForSelEntry();
        if (list->topLevelItemCount() > 0) {
            list->clearSelection();
            list->setCurrentItem(list->topLevelItem(0));
        }
    });
}

int DLVLogic::rowCount() const { return pane_.lvListView->topLevelItemCount(); }

// Walks the rows from top to bottom, so the ids come in the order shown; Qt promises no order for
// selectedItems().
std::vector<LONG> DLVLogic::selectedEntryIds() const {
    std::vector<std::u16string> keys;
    QTreeWidget* list = pane_.lvListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->isSelected()) keys.push_back(u(row->data(0, kKeyRole).toString()));
    }
    return entryIdsOfKeys(keys);
}

EntrySelection DLVLogic::selection() {
    return EntrySelection{currentProviderType(), currentProvider(), &pane_, selectedEntryIds()};
}

std::vector<std::u16string> DLVLogic::columnTexts(int column) const {
    std::vector<std::u16string> texts;
    QTreeWidget* list = pane_.lvListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(u(list->topLevelItem(i)->text(column)));
    return texts;
}

// --- preview, selection, keys, popup, drag and drop ------------------------------

bool DLVLogic::previewEnabled() { return page_.mLogic && page_.mLogic->mblnPreviewEnabled; }

// The cases exclude one another in this order: preview switched off, device not available, none or
// several rows selected, exactly one row. The first three store kNoPreview, so the entry shown
// before is read again when it is next selected alone.
void DLVLogic::RefreshPreviewForSelEntry() {
    guarded({kObject, "RefreshPreviewForSelEntry"}, [&] {
        QLabel* text = pane_.textMultipleItemsSelected;
        if (!previewEnabled()) {
            lastSelectedKey_ = kNoPreview;
            pane_.entryPreview->setVisible(false);
            text->setVisible(false);
            text->clear();
            pane_.picSplitter->setVisible(false);
            return;
        }
        const QList<QTreeWidgetItem*> selected = pane_.lvListView->selectedItems();
        const auto n = selected.size();
        pane_.picSplitter->setVisible(true);
        if (!bIsDeviceOK) {
            pane_.entryPreview->setVisible(false);
            text->setVisible(true);
            // During a search or a device switch, or without providers, a message about an
            // unavailable device would mislead, so the text stays empty.
            const bool quiet = bInsideSearch || bInsideSwitchDevice || !HasAnyProviders();
            text->setText(quiet ? QString() : toQString(lp_->mstrDeviceNotAvailable));
            lastSelectedKey_ = kNoPreview;
            return;
        }
        if (n != 1) {
            lastSelectedKey_ = kNoPreview;
            pane_.entryPreview->setVisible(false);
            text->setVisible(true);
            text->setText(n == 0 ? toQString(lp_->mstrNoItemSelected)
                                 : toQString(lp_->mstrNumberOfSelectedEntries) + " " + QString::number(n));
            return;
        }
        pane_.entryPreview->setVisible(true);
        text->setVisible(false);
        text->clear();
        const std::u16string key = u(selected.front()->data(0, kKeyRole).toString());
        // The same row again costs no server access. Selecting A, then A and B, then A fills
        // twice, because the double selection has reset the key.
        if (key != lastSelectedKey_) {
            if (const auto id = EntryHandleFromEntryListKey(key)) RefreshPreview(*id);
        }
        lastSelectedKey_ = key;
    });
}

void DLVLogic::RefreshPreview(LONG id) {
    guarded({kObject, "RefreshPreview"}, [&] {
        // Emptied before the entry is fetched, so that a failed lookup does not leave the previous
        // entry's values on show.
        pane_.entryPreview->RemoveAll();
        ComPtr<dirvex::IABProvider> provider = server::require(currentProvider());
        ComPtr<dirvex::IABEntry> entry = server::item(server::entries(provider.get()).get(), id);
        ++previewFills_;
        pane_.entryPreview->FillProps(mLogic.get(), provider.get(), entry.get());
    });
}

void DLVLogic::SelectAll() {
    guarded({kObject, "SelectAll"}, [&] { pane_.lvListView->selectAll(); });
}

bool DLVLogic::lvListView_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag is masked out, other modifiers are not: Ctrl+Shift+A selects nothing here,
    // and eventFilter keeps it from Qt as well.
    if (key == Qt::Key_A && (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        SelectAll();
        return true;
    }
    return false;
}

// Gathers the state of pane and page, lets popupState decide, and applies the result to the
// actions. For other buttons than the right one the actions stay untouched and a default state is
// returned.
PopupState DLVLogic::lvListView_MouseDown(Qt::MouseButton button) {
    PopupState state;
    if (button != Qt::RightButton) return state;
    DVLogic& page = pageLogic();
    PopupInputs in;
    in.rows = rowCount();
    in.cutEnabled = mLogic && mLogic->isCutEnabled();
    in.distributorsEnabled = mLogic && mLogic->AreDistributorsEnabled();
    in.hasBothPCAndDevice = page.bHasBothPCAndDevice;
    in.bothDevicesOK = page.BothDevicesOK();
    in.clipNotEmpty = page.ClipNotEmpty;
    in.canPasteClip = mLogic && mLogic->canPasteFromDeviceType(page.ClipSourceProviderType);
    state = popupState(in);
    pane_.mnuDistributors->setEnabled(state.distributors);
    pane_.mnuCut->setEnabled(state.cut);
    pane_.mnuCopy->setEnabled(state.copy);
    pane_.mnuDeleteSelection->setVisible(true);
    pane_.mnuDeleteSelection->setEnabled(state.deleteSelection);
    pane_.mnuPaste->setEnabled(state.paste);
    return state;
}

// Checks the parts when the factory is made, so a missing one fails at once and not at the user's
// first device change or drop. The factory keeps its own parts and copies them into each pane
// logic, so it can serve several panes.
PaneLogicFactory directoryPaneLogic(PaneParts parts) {
    if (!parts.changeDevice) throw std::invalid_argument("the directory pane logic needs its device change");
    if (!parts.transfer) throw std::invalid_argument("the directory pane logic needs its transfer");
    if (!parts.dialogs) throw std::invalid_argument("the directory pane logic needs its dialog presenter");
    return [parts = std::move(parts)](DirectoryView& page, DirectoryListView& pane) {
        return std::make_unique<DLVLogic>(page, pane, parts);
    };
}

}  // namespace pellion::lists
