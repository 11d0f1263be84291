/*
 * Applies the membership choices made in the contact attributes dialog to a group of entries of
 * one store, then uploads that store. Run compares the old and new state of each row through
 * applyRow and calls writeStore only if something changed. When the upload does not finish, the
 * store is read again so that refused edits do not linger.
 */
#include "lists/DlgAssignDistributors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "control/Dialogs.h"
#include "logic/ServerCalls.h"
#include "logic/ReportError.h"
#include "lists/DistributorCalls.h"
#include "lists/LocalEntryList.h"
#include "lists/dlgContactAttributes.h"

namespace pellion::lists {

namespace {

std::chrono::milliseconds& startPause() {
    static std::chrono::milliseconds pause{1000};
    return pause;
}

// Waits with the thread's messages dispatched, so the dialog stays drawn.
void pauseFor(std::chrono::milliseconds pause) {
    // A pause of zero or less skips the event loop altogether.
    if (pause.count() <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

DlgAssignDistributors::DlgAssignDistributors(DialogPresenter& dialogs, QWidget* owner)
    : LongOperationDialog("DlgAssignDistributors", owner), dialogs_(dialogs) {
    setObjectName("DlgAssignDistributors");
}

void DlgAssignDistributors::setStartPause(std::chrono::milliseconds pause) { startPause() = pause; }

// Acts only on a row that moved to All or None; a mixed state left as it is changes nothing. Each
// entry is tested first: if one of three entries holds the name and All is chosen, two are added
// and the result is true.
bool DlgAssignDistributors::applyRow(std::size_t row) {
    const std::u16string& name = dialog_->mDistribNames.at(row);
    const Membership initial = dialog_->mInitStates.at(row);
    const Membership chosen = dialog_->mNewStates.at(row);
    dirvex::IABDistributors* lists = dialog_->oDistribs.get();
    bool changed = false;
    if (chosen == Membership::All && initial != Membership::All) {
        for (LONG id : entryIds_)
            if (!isDistributorInEntry(lists, name, deviceType_, id)) {
                addEntryToDistributor(lists, deviceType_, id, name);
                changed = true;
            }
    } else if (chosen == Membership::None && initial != Membership::None) {
        for (LONG id : entryIds_)
            if (isDistributorInEntry(lists, name, deviceType_, id)) {
                removeEntryFromDistributor(lists, deviceType_, id, name);
                changed = true;
            }
    }
    return changed;
}

void DlgAssignDistributors::readStoreAgain() {
    // Raised before the download, so the handler in Run does not repeat it. The download's own
    // failure is reported silently and does not replace the error that led here.
    readAgain_ = true;
    views::guarded({"DlgAssignDistributors", "readStoreAgain"}, [this] { downloadAgain(provider_.get()); },
                   views::reportSilently);
}

void DlgAssignDistributors::writeStore() {
    LocalEntryList written;
    // The list is taken before the upload, because CheckUploadResult is given the entries as they
    // were sent.
    written.Create(provider_.get());
    const UploadOutcome outcome = uploadSynchronously(provider_.get());
    if (outcome.result == CommandFinished) return;
    CheckUploadResult(dialogs_, outcome.result, outcome.lastError, outcome.state, written, this, ShowStatus::No);
    // The lists the store refused stay in the server's memory otherwise, and
    // the next upload of this store, for anything else, would write them.
    readStoreAgain();
}

void DlgAssignDistributors::Run() {
    pauseFor(startPause());
    if (!dialog_ || !provider_ || !dialog_->oDistribs) server::throwObjectNotSet();
    bool changed = false;
    try {
        // applyRow stands first in the expression below; the other way round, the first change
        // would short-circuit the remaining rows.
        for (std::size_t row = 0; row < dialog_->mInitStates.size() && row < dialog_->mNewStates.size(); ++row)
            changed = applyRow(row) || changed;
        if (changed) writeStore();
    } catch (...) {
        // Edits made before the failure must not wait for a later upload.
        if (changed && !readAgain_) readStoreAgain();
        throw;
    }
    QCoreApplication::processEvents();
}

}  // namespace pellion::lists
