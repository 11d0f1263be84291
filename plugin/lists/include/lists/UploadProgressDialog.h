// The modal dialog of every paste and drop of entries into a pane: copies
// the source's entries into the pane's provider, writes it while the
// progress bar follows the server, clears the source's A-flags of what was
// copied and writes the source too, tells the user what failed, reloads
// both panes, and hands back which source entries arrived.
#pragma once

#include <memory>

#include "lists/LocalEntryList.h"
#include "control/LongOperationDialog.h"
#include "lists/PaneTransfer.h"

class QProgressBar;

namespace pellion::lists {

class UploadProgressDialog final : public LongOperationDialog {
public:
    UploadProgressDialog(TransferRequest request, QWidget* owner);
    ~UploadProgressDialog() override;

    PasteOutcome outcome() const { return outcome_; }

    // From the running upload's events.
    void upload_Progress(LONG val, LONG size);
    void upload_Finished(ABCommandResult result);

    QProgressBar* pbProgressBar = nullptr;

protected:
    void Run() override;
    // Closing while a write runs cancels it; the user is told, and what
    // arrived until then is handed back.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool CopyEntries();
    // Starts the provider's upload asynchronously and waits for its end
    // inside the dialog's loop.
    ABCommandResult uploadAndWait(dirvex::IABProvider* provider, LONG& lastError);
    void cancelRunningUpload();
    void ShowResults(ABCommandResult result, LONG lastError, dirvex::IABProvider* provider, LocalEntryList& entries);
    void reloadPanes(ABCommandResult targetResult);
    void collectArrived();

    TransferRequest request_;
    platform::ComPtr<dirvex::IABProvider> target_;
    platform::ComPtr<dirvex::IABUpload> running_;
    LocalEntryList entryList_;
    PasteOutcome outcome_;
    bool waiting_ = false;
    ABCommandResult finished_ = CommandReady;
};

// The dialog as the transfer of the panes' pastes and drops.
TransferEntryPoint uploadTransferDialog();

}  // namespace pellion::lists
