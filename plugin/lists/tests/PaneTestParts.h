// The pane parts the pane tests give in place of the device change dialog,
// whose modal work is the device change tests' own: the chosen device is
// opened when it is not open yet and downloaded, the one shown before is
// closed, and the undelete entries are forgotten, as the dialog does.
#pragma once

#include <QDialog>

#include "QtTestApp.h"
#include "control/DVLogic.h"
#include "control/PellionParts.h"
#include "lists/DistributorWizard.h"
#include "lists/dlgDirectorySend.h"
#include "lists/dlgTransferStatusEx.h"
#include "control/LongOperationDialog.h"
#include "lists/DLVLogic.h"
#include "lists/UploadProgressDialog.h"
#include "logic/ServerCalls.h"
#include "logic/abstractViewLogic.h"

namespace pellion::test {

inline lists::DeviceChangeEntryPoint openAndDownload() {
    return [](lists::DLVLogic& pane) {
        struct Flag {
            bool& flag;
            explicit Flag(bool& f) : flag(f) { flag = true; }
            ~Flag() { flag = false; }
        } switching(pane.bInsideSwitchDevice);
        pane.pageLogic().UndeleteDLV = nullptr;
        pane.pageLogic().UndeleteEntryCollection.clear();
        const int line = pane.comboLine();
        if (line < 0 || !pane.mLogic) return;
        const LONG current = pane.mLogic->getCurrentDevIdx();
        pane.SetDeviceIsOk(false);
        if (current != -1 && current != line + 1) {
            Flag ownClose(pane.bOwnCloseRequest);
            pane.mLogic->CloseCurrentConnection();
        }
        pane.mLogic->setCurrentDevByIndex(line);
        platform::ComPtr<dirvex::IABProvider> provider = pane.providerAtLine(line);
        ABProviderStates state = ProviderNotAvail;
        server::check(provider->get_State(&state));
        if (state != ProviderOpened) pane.mLogic->OpenConnection(static_cast<SHORT>(line));
        pane.DownloadDataFromProvider(provider.get());
    };
}

// A modal answer that lets a long operation (the transfer, say) run its own
// loop until its work hides it, bounded, and answers any other dialog at once.
inline int runLongOperations(QDialog& dialog) {
    if (dynamic_cast<lists::LongOperationDialog*>(&dialog)) return execWithin(dialog);
    return 1;
}

// The plug-in's own forms, for the tests that record none.
inline std::shared_ptr<DialogPresenter> pluginDialogs() {
    return pluginDialogPresenter(lists::transferStatusForm());
}

// The parts of the pane tests: their own device change, the plug-in's
// transfer, the given forms.
inline lists::PaneParts paneTestParts(std::shared_ptr<DialogPresenter> dialogs) {
    return lists::PaneParts{openAndDownload(), lists::uploadTransferDialog(), std::move(dialogs)};
}

// A directory page's parts around the panes' parts: the page's own loading
// dialog and the distributor wizard, as the plug-in gives them, with the
// panes' forms.
inline DirectoryPageParts pageParts(lists::PaneParts panes) {
    std::shared_ptr<DialogPresenter> dialogs = panes.dialogs;
    return DirectoryPageParts{lists::directoryPaneLogic(std::move(panes)), deviceListsLoadingDialog(),
                              lists::distributorWizard(lists::directorySend(dialogs), dialogs)};
}

}  // namespace pellion::test
