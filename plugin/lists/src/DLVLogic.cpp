#include "lists/DLVLogic.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <unistd.h>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/EntryPreview.h"
#include "PaneCallbacks.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "control/Twips.h"
#include "control/closingprogressdialog.h"
#include "lists/DlgDeleteSelection.h"
#include "lists/PaneTransfer.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"
#include "logic/abstractViewLogic.h"
#include "platform/debug.h"
#include "platform/text.h"
#include "logic/moreHelpers.h"
#include "common/Globals.h"
#include "common/RuntimeError.h"
#include "common/QtText.h"
#include "platform/scope_exit.h"

namespace pellion::lists {

using views::toQString;
namespace {

using platform::ComPtr;

constexpr const char* kObject = "DLVLogic";
constexpr char16_t kNoPreview[] = u"sjdhfsk#$%^*)(*&%nergewrfhksdfhkwehrfkwerf";
constexpr const char* kNoLastUsed = "UnknownCommDeviceFlyingObjectsadfasdf";
constexpr int kKeyRole = Qt::UserRole + 1;
// The run-time error a refused write of a device is reported with.
constexpr std::int32_t kUploadRefused = 9100;

std::u16string u(const QString& text) { return text.toStdU16String(); }

bool isPcStore(const std::u16string& type) {
    return type == u"DeviceWAB" || type == u"DeviceOutlook" || type == u"DeviceTemporaryStorage";
}
bool hasAFlag(const std::u16string& type) {
    return type == u"DeviceWLAN" || type == u"DeviceKTL500" || type == u"DeviceKTL410-420";
}

void trace(const std::string& line) { ::OutputDebugStringA(line.c_str()); }

// Reports a failure the way every handler of the pane does, shown to the user.
void reportFailure(const char* procedure, const std::u16string& description) {
    views::report(views::RuntimeError(kUploadRefused, platform::utf16ToUtf8(description)), {kObject, procedure});
}


// A row orders by its sort column without regard to letter case.
class EntryRow final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return rowTextLess(u(text(column)), u(other.text(column)));
    }
};

std::atomic<long> dragSerial{0};
std::string dragToken(const DVLogic& page, long serial) {
    return std::to_string(::getpid()) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(&page)) + ":" +
           std::to_string(serial);
}

DeviceChangeEntryPoint& deviceChange() {
    static DeviceChangeEntryPoint entryPoint;
    return entryPoint;
}

// Until the device-change dialog takes over: closes the device shown
// before, opens the chosen one and downloads it.
void plainDeviceChange(DLVLogic& pane) {
    const auto switching = platform::raisedFor(pane.bInsideSwitchDevice);
    pane.pageLogic().UndeleteDLV = nullptr;
    pane.pageLogic().UndeleteEntryCollection.clear();
    const int line = pane.comboLine();
    if (line < 0 || !pane.mLogic) return;
    const LONG current = pane.mLogic->getCurrentDevIdx();
    pane.SetDeviceIsOk(false);
    if (current != -1 && current != line + 1) {
        const auto ownClose = platform::raisedFor(pane.bOwnCloseRequest);
        pane.mLogic->CloseCurrentConnection();
    }
    pane.mLogic->setCurrentDevByIndex(line);
    ComPtr<dirvex::IABProvider> provider = pane.providerAtLine(line);
    if (server::state(provider.get()) != ProviderOpened) pane.mLogic->OpenConnection(static_cast<SHORT>(line));
    pane.DownloadDataFromProvider(provider.get());
}

}  // namespace

void setDeviceChangeEntryPoint(DeviceChangeEntryPoint entryPoint) { deviceChange() = std::move(entryPoint); }

// --- wiring ---------------------------------------------------------------

DLVLogic::DLVLogic(DirectoryView& page, DirectoryListView& pane) : page_(page), pane_(pane) {
    lp_ = page.mLogic && page.mLogic->molocalisationprovider ? page.mLogic->molocalisationprovider
                                                             : std::make_shared<LocalisationProvider>();
    callbacks_ = platform::makeObject<PaneCallbacks>(*this);
    strWarningUploadFailed = lp_->mstrDataUplaodFailedReloadingData;
    lastSelectedKey_ = kNoPreview;
    if (page.mLogic) page.mLogic->splitter_sngListViewTop = listTopFor(metrics());
    pane_.mnuDistributors->setText(toQString(lp_->mstrDistributors3DOTS));
    pane_.mnuCut->setText(toQString(lp_->mstrCut));
    pane_.mnuCopy->setText(toQString(lp_->mstrCopy));
    pane_.mnuPaste->setText(toQString(lp_->mstrPaste));
    pane_.mnuDeleteSelection->setText(toQString(lp_->mstrDeleteSelection));
    wireWidgets();
}

DLVLogic::~DLVLogic() {
    disconnectDeviceEvents();
    if (callbacks_) callbacks_->detach();
    if (mLogic) mLogic->SetDirectoryListView(nullptr);
}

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
    connect(pane_.cbCombo, qOverload<int>(&QComboBox::activated), this,
            [this](int) { userCommand([this] { cbCombo_Click(); }); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this] {
        userCommand([this] {
            guarded({kObject, "lvListView_MouseDown"}, [&] {
                lvListView_MouseDown(Qt::RightButton);
                pane_.PopupMenu_mnuPopup();
            });
        });
    });
    connect(pane_.mnuCut, &QAction::triggered, this, [this] { MainMenuCutAction(); });
    connect(pane_.mnuCopy, &QAction::triggered, this, [this] { MainMenuCopyAction(); });
    connect(pane_.mnuPaste, &QAction::triggered, this,
            [this] { guarded({kObject, "mnuPaste_Click"}, [&] { pageLogic().MainMenuPasteAction(); }); });
    connect(pane_.mnuDeleteSelection, &QAction::triggered, this, [this] { DeleteSelection(); });
    connect(pane_.mnuDistributors, &QAction::triggered, this,
            [this] { guarded({kObject, "mnuDistributors_Click"}, [&] { AssignDistributors(); }); });
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->viewport()->setAcceptDrops(true);
    list->setAcceptDrops(true);
    pane_.picSplitter->installEventFilter(this);
    pane_.installEventFilter(this);
}

bool DLVLogic::userCommand(const std::function<void()>& command) {
    // Without its page the command itself reports what is missing.
    if (!page_.mLogic) {
        command();
        return true;
    }
    return page_.mLogic->commands.runUnlessBusy(command) == CommandRun::Ran;
}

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
        if (!ran) return true;
        // Qt's own select-all would also answer Ctrl+Shift+A.
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) return true;
        return handled;
    }
    if (watched == list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) dragStart_ = mouse->position().toPoint();
            return false;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton) || !dragStart_) return false;
            if ((mouse->position().toPoint() - *dragStart_).manhattanLength() < QApplication::startDragDistance())
                return false;
            dragStart_.reset();
            if (list->selectedItems().isEmpty()) return false;
            std::unique_ptr<QMimeData> data;
            guarded({kObject, "lvListView_OLEStartDrag"}, [&] { data = lvListView_OLEStartDrag(); });
            if (!data) return true;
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
            auto* drag = static_cast<QDropEvent*>(event);
            if (!(page_.mLogic && page_.mLogic->commands.busy()) && acceptsDrop(*drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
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

void DLVLogic::SetViewLogic(std::shared_ptr<abstractViewLogic> viewLogic) {
    guarded({kObject, "SetViewLogic"}, [&] {
        mLogic = std::move(viewLogic);
        if (mLogic) mLogic->SetDirectoryListView(ComPtr<IDispatch>(callbacks_.get()));
    });
}

std::u16string DLVLogic::getCurrentDeviceName() {
    std::u16string name;
    guarded({kObject, "getCurrentDeviceName"},
            [&] { name = mLogic->GetProviderNames()->item(mLogic->getCurrentDevIdx()); });
    return name;
}

LONG DLVLogic::getCurrentDeviceID() {
    LONG id = 0;
    guarded({kObject, "getCurrentDeviceID"}, [&] {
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

void DLVLogic::FillDirListView(PaneSide side) {
    loadAnswered_ = false;
    guarded({kObject, "FillDirListView"}, [&] {
        bInsideSearch = true;
        bInsideContentReload = false;
        side_ = side;
        pane_.ClearList();
        pane_.lblDeviceName->setText(toQString(mLogic->GetLogicName()));
        mLogic->PreLoadProviders();
        connectDeviceEvents();
        // The view logic closes what it held while it looks for providers.
        const auto ownClose = platform::raisedFor(bOwnCloseRequest);
        mLogic->LoadProviders();
    });
    // A loading that failed before the view logic answered (a store family
    // the server does not know, say) ends as a pane without devices, so that
    // the page leaves its loading state and the other pane still loads.
    if (!loadAnswered_) guarded({kObject, "FillDirListView"}, [&] { finishWithoutDevices(); });
}

void DLVLogic::finishWithoutDevices() {
    bInsideSearch = false;
    Cleanupcombo();
    InvalidateDevice(mLogic ? mLogic->getNoDevicesString() : std::u16string());
    pageLogic().FillDirListViewFinished(pane_);
}

void DLVLogic::connectDeviceEvents() {
    disconnectDeviceEvents();
    const auto tabs = mLogic->GetABProvidersTab();
    const auto types = mLogic->getABProviderTypes();
    if (!tabs || tabs->count() == 0) return;
    const LONG sinks = tabs->count() == 1 ? 1 : (types && (types->count() == 2 || types->count() == 3) ? 2 : 0);
    for (LONG i = 1; i <= sinks; ++i) {
        ComPtr<dirvex::IABProviders> source = tabs->item(i);
        if (!source) continue;
        platform::ScopedAdvise advised(ComPtr<IUnknown>(source.get()), providersSink(*this, source));
        if (advised.connected()) sinks_.push_back(std::move(advised));
    }
}

void DLVLogic::disconnectDeviceEvents() { sinks_.clear(); }

void DLVLogic::LoadProvidersCanceled() {
    loadAnswered_ = true;
    guarded({kObject, "LoadProvidersCanceled"}, [&] {
        pageLogic().FillDirListViewCanceled();
        bInsideSearch = false;
    });
}

void DLVLogic::LoadProvidersFinished() {
    loadAnswered_ = true;
    guarded({kObject, "LoadProvidersFinished"}, [&] {
        const auto names = mLogic->GetProviderNames();
        pane_.cbCombo->clear();
        if (names)
            for (const auto& name : *names) pane_.cbCombo->addItem(toQString(name));
        bInsideSearch = false;
        DVLogic& page = pageLogic();
        if (page.bQuitting || page.bDeactivating) {
            views::SetBusyCursor(views::Busy::Off);
            return;
        }
        loadSortSettings();
        if (HasAnyProviders()) {
            if (!LoadLastUsedDirRegSetting()) {
                pane_.cbCombo->setCurrentIndex(0);
                cbCombo_Click();
                mLogic->setCurrentDevByIndex(0);
                page.SaveLastUsedDirectory();
            }
        } else {
            InvalidateDevice(mLogic->getNoDevicesString());
        }
        page.FillDirListViewFinished(pane_);
    });
}

bool DLVLogic::LoadLastUsedDirRegSetting() {
    bool restored = false;
    guarded({kObject, "LoadLastUsedDirRegSetting"}, [&] {
        const std::string name = std::string("LastUsed") + paneSideName(side_) + "Dir";
        const std::string uid = userSetting(pageLogic().regfoldername, name, kNoLastUsed);
        if (uid == kNoLastUsed) return;
        const LONG index = mLogic->DevIdxByUid(platform::utf8ToUtf16(uid));
        if (index == -1) return;
        // A handset may stay searching for good: wait a while with the window
        // alive, then leave it and show the first device instead.
        ComPtr<dirvex::IABProvider> provider = providerAtLine(index);
        const auto deadline = std::chrono::steady_clock::now() + searchWaitLimit;
        ABProviderStates state = server::state(provider.get());
        while (state == ProviderSearching) {
            if (std::chrono::steady_clock::now() >= deadline) {
                trace("LoadLastUsedDirRegSetting: the last used device is still searching");
                return;
            }
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
            state = server::state(provider.get());
        }
        views::SetBusyCursor(views::Busy::Off);
        pane_.cbCombo->setCurrentIndex(static_cast<int>(index));
        cbCombo_Click();
        views::SetBusyCursor(views::Busy::On);
        if (pane_.cbCombo->count() > 0) mLogic->setCurrentDevByIndex(comboLine());
        restored = true;
    });
    return restored;
}

void DLVLogic::SaveLastUsedDirRegSetting(PaneSide side) {
    if (!mLogic || mLogic->getCurrentDevIdx() == -1) return;
    ComPtr<dirvex::IABProvider> provider = mLogic->GetProviders()->item(mLogic->getCurrentDevIdx());
    saveUserSetting(pageLogic().regfoldername, std::string("LastUsed") + paneSideName(side) + "Dir",
                    platform::utf16ToUtf8(server::uid(server::require(provider))));
}

void DLVLogic::cbCombo_Click() {
    // A click raised while a device change runs (its own index changes) is not a new one.
    if (changingDevice_) return;
    guarded({kObject, "cbCombo_Click"}, [&] {
        const auto changing = platform::raisedFor(changingDevice_);
        if (deviceChange())
            deviceChange()(*this);
        else
            plainDeviceChange(*this);
    });
    guarded({kObject, "cbCombo_Click"}, [&] { RefreshPreviewForSelEntry(); });
}

void DLVLogic::DownloadDataFromProvider(dirvex::IABProvider* provider) {
    if (server::state(provider) != ProviderOpened) {
        InvalidateDevice(lp_->mstrDeviceNotAvailable);
        return;
    }
    const ABCommandResult result = mLogic->Download(static_cast<SHORT>(comboLine()));
    if (result == CommandFailed) {
        HideListView();
        ShowStatusMessage(lp_->mstrDownloadingABEntriesFailed);
    } else if (result == CommandFinished) {
        ShowListView();
        HideStatusMessage();
        SetDeviceIsOk(true);
        FillProviderContents(comboLine());
    }
}

namespace {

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

void DLVLogic::SetDeviceIsOk(bool ok) {
    bIsDeviceOK = ok;
    if (pane_.cbCombo->isVisible()) UpdateMenuAndToolbar();
    RefreshPreviewForSelEntry();
    if (page_.mLogic) page_.mLogic->UpdateHasBothPCAndDevice();
}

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

void DLVLogic::Deactivate() { disconnectDeviceEvents(); }

void DLVLogic::DeviceChangedCallback(dirvex::IABProviders* source, ABDevicesListChanges change, LONG devId) {
    if (!source || !mLogic) return;
    ComPtr<dirvex::IABProvider> provider;
    server::check(source->get_Item(devId, provider.put()));
    if (!provider) return;
    BSTR typeText = nullptr;
    server::check(source->get_DeviceType(&typeText));
    const std::u16string type = platform::Bstr::adopt(typeText).wide();
    trace("DeviceChangedCallback ENTER:" + platform::utf16ToUtf8(type) + "," + std::to_string(change));
    if (isPcStore(type)) {
        if (change == DeviceContentChanged) reloadPcStore(provider.get());
    } else if (change == DeviceStateChanged) {
        const ABProviderStates state = server::state(provider.get());
        const bool shown = devId == mLogic->getCurrentDevId();
        if (state == ProviderSearching && shown) {
            HideListView();
            ShowStatusMessage(mLogic->getStrSearchingForDevice());
        } else if (state == ProviderNotAvail && shown) {
            InvalidateDevice(lp_->mstrDeviceNotAvailable);
        } else if (state == ProviderClosed && type == u"DeviceWLAN" && shown) {
            reopenShownHandset(provider.get(), devId);
        }
    }
    trace("DeviceChangedCallback EXIT");
}

// Only the handset the pane shows is reopened, and once at a time: the
// synchronous open dispatches messages, and another "closed" of the same
// handset arriving meanwhile must not start a second open.
void DLVLogic::reopenShownHandset(dirvex::IABProvider* provider, LONG devId) {
    if (bOwnCloseRequest || bInsideSwitchDevice || reopening_.count(devId)) return;
    reopening_.insert(devId);
    const platform::ScopeExit release([this, devId] { reopening_.erase(devId); });
    const ABCommandResult result = server::openSynchronously(provider).result;
    if (result == CommandFinished) {
        DownloadDataFromProvider(provider);
    } else if (result == CommandFailed) {
        HideListView();
        ShowStatusMessage(lp_->mstrDeviceNotAvailable);
    }
}

void DLVLogic::reloadPcStore(dirvex::IABProvider* changed) {
    if (mLogic->getCurrentDevIdx() == -1 || bInsideContentReload) return;
    const auto reloading = platform::raisedFor(bInsideContentReload);
    ComPtr<dirvex::IABProvider> current = mLogic->GetProviders()->item(mLogic->getCurrentDevIdx());
    if (server::uid(changed) != server::uid(server::require(current))) {
        if (server::state(changed) != ProviderOpened) return;
        const ABCommandResult result = server::downloadSynchronously(changed).result;
        trace("DeviceChangedCallback: other provider download result:" + std::to_string(result));
        return;
    }
    if (server::state(current.get()) != ProviderOpened) {
        InvalidateDevice(lp_->mstrDeviceNotAvailable);
        return;
    }
    const ABCommandResult result = mLogic->Download(static_cast<SHORT>(comboLine()));
    trace("DeviceChangedCallback: current provider download result:" + std::to_string(result));
    if (result == CommandFinished) {
        ShowListView();
        HideStatusMessage();
        SetDeviceIsOk(true);
        FillProviderContents(comboLine());
    } else if (result == CommandFailed) {
        HideListView();
        ShowStatusMessage(lp_->mstrDownloadingABEntriesFailed);
    }
}

void DLVLogic::CloseCurrentProvider() {
    if (!mLogic) return;
    const LONG current = mLogic->getCurrentDevIdx();
    if (current == -1 || pane_.cbCombo->count() == 0 || current > pane_.cbCombo->count()) return;
    ComPtr<dirvex::IABProvider> provider = mLogic->GetProviders()->item(current);
    closingprogressdialog dialog;
    dialog.load(lp_);
    server::check(server::require(provider)->Close(dialog.CmdClose.put()));
    dialog.SetCommandLabel(lp_ ? lp_->mstrLongOperation_ClosingDevice : std::u16string());
    // Stays set until the next loading: the "closed" that follows is ours.
    bOwnCloseRequest = true;
    dialog.showModal();
}

// --- entry list, columns and sorting ------------------------------------------

void DLVLogic::InitColumns(PaneSide side) {
    guarded({kObject, "InitColumns"}, [&] {
        pane_.cbCombo->clear();
        pane_.RemoveAllColumns();
        const auto names = mLogic->GetColumnNames();
        const auto widths = mLogic->GetColumnWidths();
        for (LONG i = 1; names && i <= names->count(); ++i)
            pane_.AddListColumn(toQString(names->item(i)), widths && i <= widths->count() ? widths->item(i) : 1000);
        loadColumnOrder(side);
    });
}

void DLVLogic::loadColumnOrder(PaneSide side) {
    QHeaderView* header = pane_.lvListView->header();
    const int columns = pane_.lvListView->columnCount();
    const std::string text = userSetting(pageLogic().regfoldername, std::string(paneSideName(side)) + "ColumnsOrder", "");
    ColumnOrderChoice choice = parseColumnOrder(text, columns);
    if (choice.kind == ColumnOrderChoice::Kind::Default) {
        const auto defaults = mLogic->GetDefaultColumnsOrder();
        const auto order = defaultColumnOrder(defaults ? defaults->values() : std::vector<std::u16string>{}, columns);
        if (!order) return;
        choice.order = *order;
    } else if (choice.kind == ColumnOrderChoice::Kind::Natural) {
        return;
    }
    for (int visual = 0; visual < columns; ++visual)
        header->moveSection(header->visualIndex(choice.order[static_cast<std::size_t>(visual)]), visual);
}

void DLVLogic::savecolumnsorder(PaneSide side) {
    QHeaderView* header = pane_.lvListView->header();
    std::vector<int> order;
    for (int visual = 0; visual < pane_.lvListView->columnCount(); ++visual) order.push_back(header->logicalIndex(visual));
    if (order.empty()) return;
    saveUserSetting(pageLogic().regfoldername, std::string(paneSideName(side)) + "ColumnsOrder",
                    formatColumnOrder(order));
}

void DLVLogic::loadSortSettings() {
    const std::string side = paneSideName(side_);
    const std::string& section = pageLogic().regfoldername;
    sort_ = parseSortSettings(userSetting(section, side + "Sorted", "True"), userSetting(section, side + "SortKey", "0"),
                              userSetting(section, side + "SortOrder", "0"), pane_.lvListView->columnCount());
    applySort();
}

void DLVLogic::saveSortSettings() {
    const std::string side = paneSideName(side_);
    const std::string& section = pageLogic().regfoldername;
    const SortTexts texts = formatSortSettings(sort_);
    saveUserSetting(section, side + "Sorted", texts.sorted);
    saveUserSetting(section, side + "SortKey", texts.key);
    saveUserSetting(section, side + "SortOrder", texts.order);
}

void DLVLogic::applySort() {
    QTreeWidget* list = pane_.lvListView;
    if (!sort_.sorted || list->columnCount() == 0) {
        list->header()->setSortIndicatorShown(false);
        return;
    }
    const Qt::SortOrder order = sort_.direction == SortDirection::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    list->header()->setSortIndicatorShown(true);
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
        RefreshPreviewForSelEntry();
    });
}

void DLVLogic::FillProviderContents(int line) {
    guarded({kObject, "FillProviderContents"}, [&] {
        views::BusyCursor busy;
        QTreeWidget* list = pane_.lvListView;
        list->clear();
        lastSelectedKey_ = kNoPreview;
        if (line == -1) return;
        ComPtr<dirvex::IABProvider> provider = server::require(providerAtLine(line));
        ComPtr<dirvex::IABEntries> entries = server::entries(provider.get());
        const std::u16string type = server::deviceType(provider.get());
        const bool aFlagList = hasAFlag(type);
        if (!aFlagList && !isPcStore(type)) return;
        const auto properties = mLogic->GetColumnsPropertyNames();
        const std::vector<std::u16string> props = properties ? properties->values() : std::vector<std::u16string>{};
        long count = 0, flagged = 0;
        QList<QTreeWidgetItem*> rows;
        for (LONG id : server::idents(entries.get())) {
            ++count;
            if (props.empty()) continue;
            ComPtr<dirvex::IABEntry> entry = server::item(entries.get(), id);
            auto* row = new EntryRow();
            for (std::size_t c = 0; c < props.size(); ++c) {
                std::u16string value = server::property(entry.get(), props[c]);
                if (aFlagList && props[c] == u"ArchiveFlag") {
                    if (value == u"1") ++flagged;
                    value = aFlagCell(value);
                }
                row->setText(static_cast<int>(c), toQString(value));
            }
            row->setData(0, kKeyRole, toQString(entryListKey(id)));
            rows.append(row);
        }
        list->addTopLevelItems(rows);
        const std::u16string lastName = type == u"DeviceWLAN" ? u"LastName" : u"Last Name";
        const auto names = mLogic->GetColumnNames();
        for (int c = 0; c < list->columnCount() && c < static_cast<int>(props.size()); ++c) {
            const std::u16string& caption = names->item(c + 1);
            if (props[static_cast<std::size_t>(c)] == lastName)
                list->headerItem()->setText(c, toQString(headerWithCount(caption, count)));
            else if (aFlagList && props[static_cast<std::size_t>(c)] == u"ArchiveFlag")
                list->headerItem()->setText(c, toQString(headerWithCount(caption, flagged)));
        }
        // The counts made the headers longer.
        shareColumnWidths();
        applySort();
        RefreshPreviewForSelEntry();
        if (list->topLevelItemCount() > 0) {
            list->clearSelection();
            list->setCurrentItem(list->topLevelItem(0));
        }
    });
}

int DLVLogic::rowCount() const { return pane_.lvListView->topLevelItemCount(); }

std::vector<LONG> DLVLogic::selectedEntryIds() const {
    std::vector<LONG> ids;
    QTreeWidget* list = pane_.lvListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (!row->isSelected()) continue;
        if (const auto id = EntryHandleFromEntryListKey(u(row->data(0, kKeyRole).toString()))) ids.push_back(*id);
    }
    return ids;
}

std::vector<std::u16string> DLVLogic::columnTexts(int column) const {
    std::vector<std::u16string> texts;
    QTreeWidget* list = pane_.lvListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(u(list->topLevelItem(i)->text(column)));
    return texts;
}

// --- preview, selection, keys, popup, drag and drop ------------------------------

bool DLVLogic::previewEnabled() { return page_.mLogic && page_.mLogic->mblnPreviewEnabled; }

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
        if (key != lastSelectedKey_) {
            if (const auto id = EntryHandleFromEntryListKey(key)) RefreshPreview(*id);
        }
        lastSelectedKey_ = key;
    });
}

void DLVLogic::RefreshPreview(LONG id) {
    guarded({kObject, "RefreshPreview"}, [&] {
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
    if (key == Qt::Key_A && (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        SelectAll();
        return true;
    }
    return false;
}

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

std::unique_ptr<QMimeData> DLVLogic::lvListView_OLEStartDrag() {
    const auto types = mLogic ? mLogic->getProviderTypes() : nullptr;
    if (!types || types->empty()) return nullptr;
    DVLogic& page = pageLogic();
    page.DragSourceProviderType = currentProviderType();
    page.DragSourceProvider = currentProvider();
    page.DragSourceDLV = &pane_;
    page.DragSourceEntriesIds = selectedEntryIds();
    auto data = std::make_unique<QMimeData>();
    data->setData(kEntriesMimeType, QByteArray::fromStdString(dragToken(page, ++dragSerial)));
    return data;
}

bool DLVLogic::acceptsDrop(const QMimeData& data) const {
    if (!page_.mLogic || !page_.mLogic->DragSourceDLV || !data.hasFormat(kEntriesMimeType)) return false;
    return data.data(kEntriesMimeType).toStdString() == dragToken(*page_.mLogic, dragSerial.load());
}

PasteOutcome DLVLogic::lvListView_OLEDragDrop(const QMimeData& data) {
    PasteOutcome outcome;
    guarded({kObject, "lvListView_OLEDragDrop"}, [&] {
        if (!acceptsDrop(data)) return;
        DVLogic& page = pageLogic();
        TransferRequest request{TransferMode::Drop, this, page.DragSourceProviderType, page.DragSourceProvider,
                                page.DragSourceEntriesIds, page.DragSourceDLV};
        // One drag, one drop: the source is forgotten before the transfer runs.
        page.DragSourceDLV = nullptr;
        page.DragSourceProvider.reset();
        page.DragSourceEntriesIds.clear();
        page.DragSourceProviderType.clear();
        outcome = runTransfer(request);
    });
    return outcome;
}

PasteOutcome DLVLogic::CopyPasteAction() {
    PasteOutcome outcome;
    try {
        DVLogic& page = pageLogic();
        if (!page.ClipNotEmpty) return outcome;
        outcome = runTransfer({TransferMode::Paste, this, page.ClipSourceProviderType, page.ClipSourceProvider,
                               page.ClipSourceEntriesIds, page.ClipSourceDLV});
    } catch (...) {
        views::report(views::currentError(), {kObject, "CopyPasteAction"});
        outcome = PasteOutcome{PasteOutcome::Transfer::Failed, {}};
    }
    return outcome;
}

// --- clipboard and edit commands ------------------------------------------------

void DLVLogic::fillClipboard(int operation) {
    DVLogic& page = pageLogic();
    page.ClipOp = static_cast<ClipOperation>(operation);
    page.ClipSourceProviderType = currentProviderType();
    page.ClipSourceProvider = currentProvider();
    page.ClipSourceDLV = &pane_;
    page.ClipSourceEntriesIds = selectedEntryIds();
    page.ClipNotEmpty = true;
}

void DLVLogic::MainMenuCopyAction() {
    guarded({kObject, "MainMenuCopyAction"}, [&] { fillClipboard(static_cast<int>(ClipOperation::Copy)); });
}

void DLVLogic::MainMenuCutAction() {
    guarded({kObject, "MainMenuCutAction"}, [&] { fillClipboard(static_cast<int>(ClipOperation::Cut)); });
}

void DLVLogic::UpdateMenuAndToolbar() {
    guarded({kObject, "UpdateMenuAndToolbar"}, [&] {
        DVLogic& page = pageLogic();
        if (!page.toolbarItems.distributors) return;
        const auto types = mLogic ? mLogic->getProviderTypes() : nullptr;
        EditInputs in;
        in.hasDeviceTypes = types && !types->empty();
        in.hasFocus = bHasFocus;
        in.bothDevicesOK = page.BothDevicesOK();
        in.rows = rowCount();
        in.cutEnabled = mLogic && mLogic->isCutEnabled();
        in.clipNotEmpty = page.ClipNotEmpty;
        in.canPasteClip = mLogic && mLogic->canPasteFromDeviceType(page.ClipSourceProviderType);
        const EditCommandState state = editCommandState(in);
        for (const CommandItems* items : {&page.menuItems, &page.toolbarItems}) {
            if (items->cut) {
                items->cut.put("Enabled", platform::Variant(state.cut));
                if (items->copy) items->copy.put("Enabled", platform::Variant(state.copy));
                if (items->paste) items->paste.put("Enabled", platform::Variant(state.paste));
                if (items->deleteSelection) items->deleteSelection.put("Enabled", platform::Variant(state.deleteSelection));
            }
            if (items->distributors) items->distributors.put("Enabled", platform::Variant(state.distributors));
        }
    });
}

void DLVLogic::ControlGotFocus() {
    guarded({kObject, "ControlGotFocus"}, [&] {
        bHasFocus = true;
        if (mLogic && mLogic->getProviderTypes()) UpdateMenuAndToolbar();
    });
}

void DLVLogic::ControlLostFocus() {
    guarded({kObject, "ControlLostFocus"}, [&] {
        if (pageLogic().bQuitting) return;
        bHasFocus = false;
        if (mLogic && mLogic->getProviderTypes()) UpdateMenuAndToolbar();
    });
}

// --- delete and undelete ---------------------------------------------------------

ComPtr<dirvex::IABEntry> DLVLogic::cloneEntry(dirvex::IABProvider* provider, dirvex::IABEntry* entry) {
    ComPtr<dirvex::IABEntry> copy;
    guarded({kObject, "cloneEntry"}, [&] {
        ComPtr<dirvex::IABEntries> entries = server::entries(provider);
        ComPtr<dirvex::IABEntry> made;
        server::check(entries->Create(made.put()));
        ComPtr<dirvex::IABSchema> schema = server::schema(provider);
        LONG count = 0;
        server::check(schema->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<dirvex::IABPropDef> def;
            server::check(schema->get_Item(i, def.put()));
            BSTR nameText = nullptr;
            server::check(server::require(def)->get_name(&nameText));
            const std::u16string name = platform::Bstr::adopt(nameText).wide();
            if (server::isEmpty(entry, name))
                server::clear(made.get(), name);
            else
                server::setProperty(made.get(), name, server::property(entry, name));
        }
        copy = made;
    });
    return copy;
}

void DLVLogic::reloadAfterRefusedUpload(ABCommandResult result, LONG lastError) {
    reportFailure("Upload", strWarningUploadFailed + u" (" + platform::utf8ToUtf16(std::to_string(result)) + u", " +
                                platform::utf8ToUtf16(std::to_string(lastError)) + u")");
    const int line = comboLine();
    if (line < 0) return;
    const ABCommandResult download = mLogic->Download(static_cast<SHORT>(line));
    if (download == CommandFinished)
        FillProviderContents(line);
    else
        InvalidateDevice(lp_->mstrDownloadingABEntriesFailed);
}

namespace {

void setUndeleteEnabled(DVLogic& page, bool enabled) {
    for (const CommandItems* items : {&page.menuItems, &page.toolbarItems})
        if (items->undelete) items->undelete.put("Enabled", platform::Variant(enabled));
}

}  // namespace

void DLVLogic::DeleteSelection() {
    guarded({kObject, "DeleteSelection"}, [&] {
        DlgDeleteSelection dialog;
        dialog.load(lp_);
        dialog.setdlvl(*this);
        dialog.SetCommandLabel(lp_ ? lp_->mstrLongOperation_DeletingEntries : std::u16string());
        dialog.showModal();
        UpdateMenuAndToolbar();
    });
}

void DLVLogic::runDelete() {
    ComPtr<dirvex::IABProvider> provider = server::require(currentProvider());
    DVLogic& page = pageLogic();
    page.UndeleteDLV = &pane_;
    page.UndeleteEntryCollection.clear();
    ComPtr<dirvex::IABEntries> entries = server::entries(provider.get());
    server::CommandOutcome written;
    try {
        for (LONG id : selectedEntryIds()) {
            ComPtr<dirvex::IABEntry> entry = server::item(entries.get(), id);
            // An entry that could not be kept for undelete stays on the device.
            ComPtr<dirvex::IABEntry> copy = cloneEntry(provider.get(), entry.get());
            if (!copy) continue;
            page.UndeleteEntryCollection.push_back(copy);
            server::check(entries->Remove(id));
        }
        entriesAtDeletion_ = EntriesAtDeletion::note(*mLogic, provider.get(), page.UndeleteEntryCollection);
        written = server::uploadSynchronously(provider.get());
    } catch (...) {
        page.UndeleteEntryCollection.clear();
        page.UndeleteDLV = nullptr;
        reloadAfterRefusedUpload(CommandFailed, 0);
        throw;
    }
    if (written.result != CommandFinished) {
        page.UndeleteEntryCollection.clear();
        page.UndeleteDLV = nullptr;
        setUndeleteEnabled(page, false);
        reloadAfterRefusedUpload(written.result, written.lastError);
        return;
    }
    LoadABFolder();
    setUndeleteEnabled(page, true);
}

void DLVLogic::Undelete() {
    guarded({kObject, "Undelete"}, [&] {
        DlgUndeleteSelection dialog;
        dialog.load(lp_);
        dialog.setdlvl(*this);
        dialog.SetCommandLabel(lp_ ? lp_->mstrLongOperation_RestoringEntries : std::u16string());
        dialog.showModal();
        UpdateMenuAndToolbar();
    });
}

void DLVLogic::runUndelete() {
    ComPtr<dirvex::IABProvider> provider = server::require(currentProvider());
    DVLogic& page = pageLogic();
    server::CommandOutcome written;
    try {
        restoreDeletedEntries(*mLogic, provider.get(), page.UndeleteEntryCollection, entriesAtDeletion_);
        written = server::uploadSynchronously(provider.get());
    } catch (...) {
        reloadAfterRefusedUpload(CommandFailed, 0);
        throw;
    }
    if (written.result != CommandFinished) {
        // The copies stay, so that the undelete can be tried again.
        reloadAfterRefusedUpload(written.result, written.lastError);
        return;
    }
    LoadABFolder();
    setUndeleteEnabled(page, false);
    page.UndeleteDLV = nullptr;
    page.UndeleteEntryCollection.clear();
    entriesAtDeletion_ = {};
}

// --- layout ---------------------------------------------------------------------

PaneMetrics DLVLogic::metrics() const {
    PaneMetrics m;
    const double tppx = twipsPerPixel(pane_.logicalDpiX());
    const double tppy = twipsPerPixel(pane_.logicalDpiY());
    m.width = pane_.getscalewidth();
    m.height = pane_.getscaleheight();
    m.marginX = 3 * tppx;
    m.marginY = std::round(3 * tppy);
    m.comboHeight = pixelsToTwips(pane_.cbCombo->sizeHint().height(), pane_.logicalDpiY());
    m.twipsPerPixelY = tppy;
    return m;
}

void DLVLogic::forBothPanes(const std::function<void(DLVLogic&)>& action) {
    DVLogic& page = pageLogic();
    for (DirectoryListView* pane : {page.DLVLeft, page.DLVRight})
        if (pane)
            if (auto* logic = dynamic_cast<DLVLogic*>(pane->getdlvl())) action(*logic);
}

void DLVLogic::SizeListView(const Rect& rect) {
    if (rect.height <= 0) return;
    // The pane's own layout places the list; its share of the height follows
    // from the preview's fixed height.
    (void)rect;
}

void DLVLogic::SizeEntryPreview(const Rect& rect) {
    previewHeightTwips_ = rect.height;
    const int pixels = static_cast<int>(std::lround(twipsToPixels(rect.height, pane_.logicalDpiY())));
    pane_.entryPreview->setFixedHeight(std::max(pixels, 0));
    pane_.textMultipleItemsSelected->setFixedHeight(std::max(pixels, 0));
}

void DLVLogic::SizeSplitter(const Rect&) {}

void DLVLogic::applyLayout(const PaneLayout& layout) {
    forBothPanes([&](DLVLogic& pane) {
        if (layout.list) pane.SizeListView(*layout.list);
        if (layout.preview) pane.SizeEntryPreview(*layout.preview);
        if (layout.splitter) pane.SizeSplitter(*layout.splitter);
    });
}

void DLVLogic::UserControl_Resize() {
    if (!page_.mLogic) return;
    const PaneMetrics m = metrics();
    SplitterState state{page_.mLogic->splitter_sngListViewTop, page_.mLogic->splitter_sngListViewHeight,
                        page_.mLogic->splitter_sngEntryPreviewTop, page_.mLogic->splitter_sngCaptureY};
    const PaneLayout layout = resizeLayout(m, previewEnabled(), previewHeightTwips_, state);
    page_.mLogic->splitter_sngListViewHeight = state.listHeight;
    page_.mLogic->splitter_sngEntryPreviewTop = state.previewTop;
    guarded({kObject, "UserControl_Resize"}, [&] { applyLayout(layout); });
    shareColumnWidths();
}

void DLVLogic::shareColumnWidths() {
    QTreeWidget* list = pane_.lvListView;
    const double dpi = pane_.logicalDpiX();
    std::vector<double> needs;
    for (int c = 0; c < list->columnCount(); ++c) needs.push_back(pixelsToTwips(list->header()->sectionSizeHint(c), dpi));
    const auto widths = columnWidths(pixelsToTwips(list->viewport()->width(), dpi), needs);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        list->setColumnWidth(c, static_cast<int>(twipsToPixels(widths[static_cast<std::size_t>(c)], dpi)));
}

void DLVLogic::imgSplitter_MouseDown(double screenY) {
    guarded({kObject, "imgSplitter_MouseDown"}, [&] { pageLogic().splitter_sngCaptureY = std::round(screenY); });
}

void DLVLogic::imgSplitter_MouseMove(double screenY) {
    guarded({kObject, "imgSplitter_MouseMove"}, [&] {
        DVLogic& page = pageLogic();
        SplitterState state{page.splitter_sngListViewTop, page.splitter_sngListViewHeight,
                            page.splitter_sngEntryPreviewTop, page.splitter_sngCaptureY};
        const int dy = static_cast<int>(std::lround(screenY - state.captureY));
        double preview = previewHeightTwips_;
        if (dragSplitter(metrics(), dy, state, preview)) {
            page.splitter_sngListViewHeight = state.listHeight;
            page.splitter_sngEntryPreviewTop = state.previewTop;
            page.splitter_sngCaptureY = state.captureY;
        }
        applyLayout(placesFor(metrics(), state, preview));
    });
}

void DLVLogic::imgSplitter_DblClick() {
    guarded({kObject, "imgSplitter_DblClick"}, [&] {
        if (!pane_.picSplitter->isVisible()) return;
        DVLogic& page = pageLogic();
        SplitterState state{page.splitter_sngListViewTop, page.splitter_sngListViewHeight,
                            page.splitter_sngEntryPreviewTop, page.splitter_sngCaptureY};
        double preview = previewHeightTwips_;
        toggleSplitter(metrics(), state, preview);
        page.splitter_sngListViewHeight = state.listHeight;
        page.splitter_sngEntryPreviewTop = state.previewTop;
        applyLayout(placesFor(metrics(), state, preview));
    });
}

void installDirectoryPaneLogic() {
    setPaneLogicFactory(
        [](DirectoryView& page, DirectoryListView& pane) { return std::make_unique<DLVLogic>(page, pane); });
}

}  // namespace pellion::lists
