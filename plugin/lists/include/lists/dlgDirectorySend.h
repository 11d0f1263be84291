// Sends the members of one distribution list into the phone book of a
// handset: the handset's entries are removed first, or each member
// overwrites the handset entry that stands for the same person; then the
// handset is written while a progress bar and counters follow the server.
// The end is judged like every upload, and both panes are loaded again.
//
// Everything up to the start of the write happens in the server's memory
// only: when that part fails, the handset is read again, so that nothing
// half-prepared (a phone book marked deleted) waits for a later upload.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "control/Dialogs.h"
#include "dirvex/DirvexLib.h"
#include "platform/automation.h"
#include "lists/LocalEntryList.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pellion::lists {


class dlgDirectorySend final : public QDialog {
public:
    dlgDirectorySend(DialogPresenter& dialogs, QWidget* owner);
    ~dlgDirectorySend() override;

    // Prepares the send; with no member to send the user is told so, and
    // the first showing closes the dialog again without any change.
    void LoadForDistributorTransfer(const DistributorSendArguments& arguments);
    // Shown modally through the plug-in's modal seam; returns when it closes.
    int showModal();

    // The upload's events.
    void mUpload_Progress(LONG value, LONG size);
    void mUpload_Finished(ABCommandResult result);
    // Runs the send unless it has started already.
    void Form_Activate();

    LONG toDelete() const { return toDelete_; }
    LONG toCopy() const { return toCopy_; }

    QPushButton* CancelButton = nullptr;
    QProgressBar* pbProgressBar = nullptr;
    QLabel* Animation = nullptr;
    QLabel* lblMax = nullptr;
    QLabel* lblAction = nullptr;
    QLabel* lblNumberOfCopiedEntries = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    LONG CountToBeTransfered();
    void DeleteEntries();
    void UploadEntries();
    void CancelButton_Click();
    void copyMember(dirvex::IABProvider* pcProvider, dirvex::IABEntry* pcEntry);
    void reloadPane(abstractViewLogic* logic);
    void readHandsetAgain();
    void copyCounter(LONG copied);
    void unload();

    DialogPresenter& dialogs_;
    DistributorSendArguments args_;
    std::shared_ptr<LocalisationProvider> lp_;
    platform::ComPtr<dirvex::IABProvider> handset_;
    platform::ComPtr<dirvex::IABUpload> mUpload_;
    platform::ScopedAdvise events_;  // the running upload's events
    std::unique_ptr<LocalEntryList> transferList_;
    LONG toDelete_ = 0;
    LONG deleted_ = 0;
    LONG toCopy_ = 0;
    bool started_ = false;
    bool startFailed_ = false;
};

// The send as the wizard starts it: a fresh dialog prepared with the
// arguments and shown modally over the owner; returns when it has closed.
void runDistributorSend(DialogPresenter& dialogs, QWidget* owner, const DistributorSendArguments& arguments);

// The send as the one the distributor wizard starts, its forms opened by the
// given presenter; throws std::invalid_argument without one.
DistributorSendEntryPoint directorySend(std::shared_ptr<DialogPresenter> dialogs);

}  // namespace pellion::lists
