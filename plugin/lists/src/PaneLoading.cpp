// Loading a pane's device list through its view logic, and closing the
// shown provider when the page is left, behind its long-operation dialog.
#include "lists/DLVLogic.h"

#include <QComboBox>
#include <QLabel>

#include "PaneShared.h"
#include "common/Globals.h"
#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/SharedModules.h"
#include "control/closingprogressdialog.h"
#include "logic/LocalisationProvider.h"
#include "logic/ServerCalls.h"
#include "logic/abstractViewLogic.h"

namespace pellion::lists {

using platform::ComPtr;
using namespace panes;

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

}  // namespace pellion::lists
