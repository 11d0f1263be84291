/*
 * Runs a transfer between two panes behind a modal progress dialog and keeps its outcome for the
 * caller. Run copies the entries into the target's provider and uploads it; after a finished write
 * it resets a flag on the source entries and, if that changed something, uploads the source too.
 * An upload reports through events that set finished_ and waiting_, while a local event loop keeps
 * the dialog responsive. Closing the dialog or pressing Escape just asks the running upload to
 * cancel.
 */
#include "lists/UploadProgressDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QProgressBar>
#include <QVBoxLayout>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/Dialogs.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "control/Translation.h"
#include "lists/DLVLogic.h"
#include "logic/LocalisationProvider.h"
#include "logic/abstractViewLogic.h"
#include "platform/automation.h"
#include "platform/debug.h"
#include "platform/oleauto.h"

namespace pellion::lists {

using platform::ComPtr;

namespace {

constexpr LONG kUserCanceled = 1003;

// The upload's events for the dialog, while the upload runs.
platform::ScopedAdvise adviseUpload(dirvex::IABUpload* upload, UploadProgressDialog& owner) {
    auto sink = platform::makeObject<platform::EventSink>(dirvex::DIID__IABUploadEvents);
    // The handlers hold owner by reference, so the connection must not outlive the dialog;
    // uploadAndWait keeps it in a local that ends with the call.
    sink->on(dirvex::dispid::Event_Progress, 2, [&owner](const platform::EventSink::Arguments& arguments) {
        const LONG val = platform::Variant(*arguments[0]).toLong();
        const LONG size = platform::Variant(*arguments[1]).toLong();
        guarded({"UploadProgressDialog", "mUpload_Progress"}, [&] { owner.upload_Progress(val, size); });
    });
    sink->on(dirvex::dispid::Event_Finished, 1, [&owner](const platform::EventSink::Arguments& arguments) {
        const auto result = static_cast<ABCommandResult>(platform::Variant(*arguments[0]).toLong());
        guarded({"UploadProgressDialog", "mUpload_Finished"}, [&] { owner.upload_Finished(result); });
    });
    platform::ScopedAdvise advised(ComPtr<IUnknown>(upload), sink);
    // Checked before the upload starts: without a connection no Finished would arrive to clear
    // waiting_, and the wait would not end.
    server::check(advised.result());
    return advised;
}

// A pane whose logic is of another type gives null as well, and reloadPanes then leaves it alone.
DLVLogic* paneLogicOf(DirectoryListView* pane) { return pane ? dynamic_cast<DLVLogic*>(pane->getdlvl()) : nullptr; }

}  // namespace

UploadProgressDialog::UploadProgressDialog(TransferRequest request, QWidget* owner)
    : LongOperationDialog("UploadProgressDialog", owner), request_(std::move(request)) {
    pbProgressBar = new QProgressBar(this);
    pbProgressBar->setObjectName("pbProgressBar");
    pbProgressBar->setValue(0);
    layout()->addWidget(pbProgressBar);
    if (request_.target) {
        load(request_.target->pageLogic().molocalisationprovider);
        setWindowTitle(translate("Directory_UI_LongOperation_TransferInProgress"));
    }
}

UploadProgressDialog::~UploadProgressDialog() = default;

void UploadProgressDialog::upload_Progress(LONG val, LONG size) {
    pbProgressBar->setMaximum(static_cast<int>(size));
    pbProgressBar->setValue(static_cast<int>(val));
}

// Clearing waiting_ ends the loop in uploadAndWait, which then returns the stored result.
void UploadProgressDialog::upload_Finished(ABCommandResult result) {
    finished_ = result;
    waiting_ = false;
}

bool UploadProgressDialog::CopyEntries() {
    DLVLogic* target = request_.target;
    if (!target || !target->mLogic || !request_.source) return false;
    // Kept in a member so that the copy, the upload and collectArrived work on the same provider,
    // even if the pane's selection changes while events are processed.
    target_ = target->currentProvider();
    if (!target_ || !target->IsDeviceOk()) return false;
    // A drop onto the device it came from does nothing.
    if (request_.mode == TransferMode::Drop && server::uid(target_.get()) == server::uid(request_.source.get()))
        return false;
    if (!target->mLogic->canPasteFromDeviceType(request_.sourceType)) return false;
    const EntryIdCollection ids(request_.sourceIds);
    return target->mLogic->CopyEntriesTo(request_.sourceType, request_.source.get(), target->currentProviderType(),
                                         target_.get(), ids);
}

ABCommandResult UploadProgressDialog::uploadAndWait(dirvex::IABProvider* provider, LONG& lastError) {
    ComPtr<dirvex::IABUpload> upload;
    server::check(provider->Upload(upload.put()));
    const auto events = adviseUpload(upload.get(), *this);
    // The fields are set before Start, so a Finished raised inside Start is not overwritten;
    // waiting_ is then already false and the loop is skipped.
    finished_ = CommandReady;
    waiting_ = true;
    running_ = upload;
    ABCommandResult started = CommandReady;
    server::check(upload->Start(0, &started));
    // The local loop delivers paint, input and upload events while this call blocks, which lets
    // Run handle two uploads one after the other in plain order.
    QEventLoop loop;
    while (waiting_) loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    // From here Close and Escape find no upload to cancel.
    running_.reset();
    lastError = server::lastError(upload.get());
    return finished_;
}

void UploadProgressDialog::cancelRunningUpload() {
    if (running_) running_->Cancel();
}

// The window stays open because uploadAndWait still uses the dialog's fields; the close becomes a
// request to cancel, and Finished ends the wait.
void UploadProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    cancelRunningUpload();
}

// QDialog sends Escape here. The base version is not called, as it would hide the dialog while the
// upload still runs.
void UploadProgressDialog::reject() { cancelRunningUpload(); }

void UploadProgressDialog::ShowResults(ABCommandResult result, LONG lastError, dirvex::IABProvider* provider,
                                       LocalEntryList& entries) {
    const ABProviderStates state = server::state(provider);
    // A cancelled write is told as well: the user must know that not
    // everything arrived.
    const ShowStatus show = result == CommandCanceled ? ShowStatus::Yes : ShowStatus::No;
    // A cancel without an error code gets kUserCanceled, so a cancelled result does not reach
    // CheckUploadResult with code 0. A code already set by the upload is kept.
    if (result == CommandCanceled && lastError == 0) lastError = kUserCanceled;
    CheckUploadResult(request_.target->dialogs(), result, lastError, state, entries, this, show);
}

void UploadProgressDialog::reloadPanes(ABCommandResult targetResult) {
    DLVLogic* target = request_.target;
    // After a write that did not finish, the device's own state comes back
    // into the pane, so that nothing half-copied stays pending.
    if (targetResult != CommandFinished && target->comboLine() >= 0)
        target->mLogic->Download(static_cast<SHORT>(target->comboLine()));
    // Loaded after the download, so that the pane shows the state read back. A negative comboLine
    // skips the download but not this reload.
    target->LoadABFolder();
    if (DLVLogic* source = paneLogicOf(request_.sourcePane); source && source != target) source->LoadABFolder();
}

// Must follow reloadPanes: after a failed write target_ still holds the pending copies, and these
// would be found and counted as arrived.
void UploadProgressDialog::collectArrived() {
    DLVLogic* target = request_.target;
    if (!target_ || !target || !target->mLogic) return;
    ComPtr<dirvex::IABSchema> targetSchema = server::schema(target_.get());
    ComPtr<dirvex::IABSchema> sourceSchema = server::schema(request_.source.get());
    outcome_.arrivedSourceIds = target->mLogic->findOtherProviderEntriesInThisProvider(
        targetSchema.get(), sourceSchema.get(), target_.get(), request_.source.get(), request_.sourceIds);
}

void UploadProgressDialog::Run() {
    if (!CopyEntries()) return;
    // Failed is set before the steps that can throw, so an exception, a cancel and a refused write
    // all leave it in place.
    outcome_.transfer = PasteOutcome::Transfer::Failed;
    ABCommandResult targetResult = CommandFailed;
    try {
        entryList_.Create(target_.get());
        LONG lastError = 0;
        targetResult = uploadAndWait(target_.get(), lastError);
        if (targetResult != CommandFinished) {
            ShowResults(targetResult, lastError, target_.get(), entryList_);
        } else if (ResetAFlagInSelectedItems(request_.source.get(), request_.sourceIds) == FlagsChanged::Yes) {
            // The source's write is judged by its own code, state and entries.
            LocalEntryList sourceList;
            sourceList.Create(request_.source.get());
            LONG sourceError = 0;
            const ABCommandResult sourceResult = uploadAndWait(request_.source.get(), sourceError);
            ShowResults(sourceResult, sourceError, request_.source.get(), sourceList);
        }
        // The target's result alone decides here. A refused source write has gone to ShowResults
        // but does not turn the transfer into a failure.
        if (targetResult == CommandFinished) outcome_.transfer = PasteOutcome::Transfer::Finished;
        reloadPanes(targetResult);
        collectArrived();
    } catch (...) {
        // The page still learns what arrived before the failure is reported.
        guarded({"UploadProgressDialog", "Form_Activate"}, [&] {
            // If the target's upload threw, targetResult is still CommandFailed, so reloadPanes
            // also downloads the device again.
            reloadPanes(targetResult);
            collectArrived();
        });
        throw;
    }
}

// Given to setTransferEntryPoint, this makes runTransfer show the dialog in place of
// plainTransfer. The dialog lives for one call and its outcome is copied out before it is
// destroyed. Without a target it has no owner, and CopyEntries refuses the request.
TransferEntryPoint uploadTransferDialog() {
    return [](const TransferRequest& request) {
        QWidget* owner = request.target ? &request.target->dlv() : nullptr;
        UploadProgressDialog dialog(request, owner ? owner->window() : nullptr);
        dialog.showModal();
        return dialog.outcome();
    };
}

}  // namespace pellion::lists
