/*
 * Sends the PC entries that belong to one distributor list to a handset, behind a progress dialog
 * that starts the work once it is shown. LoadForDistributorTransfer counts the work; Form_Activate
 * then removes the handset's entries if asked, merges or adds the members in the server's memory
 * and starts one upload for it all. That start does not wait: events move the bar, and
 * mUpload_Finished checks the result, refreshes both panes and closes the dialog. mUpload_ marks a
 * running upload, and Cancel, Escape and closing decide by it.
 */
#include "lists/dlgDirectorySend.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "control/Dialogs.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "lists/DistributorCalls.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"
#include "logic/abstractViewLogic.h"
#include "platform/automation.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "common/QtText.h"

namespace pellion::lists {

using views::toQString;

using platform::ComPtr;

namespace {

constexpr const char* kObject = "dlgdirectorysend";
const std::u16string kFirstName = u"First Name";
const std::u16string kLastName = u"Last Name";

// A failing handler is written to the report without a message.
void recorded(const char* procedure, const std::function<void()>& handler) {
    views::guarded({kObject, procedure}, handler, views::reportSilently);
}

}  // namespace

dlgDirectorySend::dlgDirectorySend(DialogPresenter& dialogs, QWidget* owner) : QDialog(owner), dialogs_(dialogs) {
    setObjectName("dlgDirectorySend");
    setProperty("Tag", QString("Directory_UI_Directory_transfer"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* picProgress = new QFrame(this);
    picProgress->setObjectName("picProgress");
    picProgress->setFrameShape(QFrame::StyledPanel);
    Animation = new QLabel(picProgress);
    Animation->setObjectName("Animation");
    Animation->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    lblAction = new QLabel(picProgress);
    lblAction->setObjectName("lblAction");
    lblAction->setWordWrap(true);
    // Room for two lines, so that a wrapped action is never cut.
    lblAction->setMinimumHeight(2 * lblAction->fontMetrics().lineSpacing());
    pbProgressBar = new QProgressBar(picProgress);
    pbProgressBar->setObjectName("pbProgressBar");
    pbProgressBar->setTextVisible(false);
    pbProgressBar->setValue(0);
    lblMax = new QLabel(picProgress);
    lblMax->setObjectName("lblMax");
    lblNumberOfCopiedEntries = new QLabel(picProgress);
    lblNumberOfCopiedEntries->setObjectName("lblNumberOfCopiedEntries");
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setProperty("Tag", QString("Directory_UI_Cancel"));
    CancelButton->setText("Cancel");
    CancelButton->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(Animation);
    top->addWidget(lblAction, 1);
    auto* counters = new QHBoxLayout;
    counters->addWidget(lblNumberOfCopiedEntries, 1);
    counters->addWidget(lblMax);
    auto* panel = new QVBoxLayout(picProgress);
    panel->addLayout(top);
    panel->addWidget(pbProgressBar);
    panel->addLayout(counters);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picProgress);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
}

dlgDirectorySend::~dlgDirectorySend() {
    // Letting go of a running upload cancels it without a Finished event.
    events_.reset();
    // The connection had to go first, because its handlers hold this and a Finished raised by
    // Cancel would call into a dialog that is being destroyed.
    if (mUpload_) mUpload_->Cancel();
}

// Prepares and counts, but leaves the handset's entries as they are. A failure is reported and
// sets both totals to 0, and a toCopy_ of 0 makes Form_Activate close the dialog as soon as it is
// shown.
void dlgDirectorySend::LoadForDistributorTransfer(const DistributorSendArguments& arguments) {
    args_ = arguments;
    lp_ = arguments.localisation;
    toDelete_ = deleted_ = toCopy_ = 0;
    try {
        if (lp_) lp_->SetDialogCaptions(*this);
        server::require(args_.distributors);
        // Checked once here, because the later steps and the event handlers use both logics and
        // lp_ without a test.
        if (!args_.handsetLogic || !args_.pcLogic || !lp_) server::throwObjectNotSet();
        const auto providers = args_.handsetLogic->GetProviders();
        if (!providers) server::throwObjectNotSet();
        handset_ = server::require(providers->item(args_.handsetIndex));
        // Without this request toDelete_ stays 0, and that also makes DeleteEntries do nothing.
        if (args_.deleteFirst == DeleteFirst::Yes)
            toDelete_ = static_cast<LONG>(server::idents(server::entries(handset_.get()).get()).size());
        toCopy_ = CountToBeTransfered();
    } catch (...) {
        views::report(views::currentError(), {kObject, "LoadForDistributorTransfer"}, ShowReport::No);
        toDelete_ = toCopy_ = 0;
    }
    if (toCopy_ != 0) {
        // Removals and copies share one bar: 20 entries to remove and 5 members to send give a
        // maximum of 25.
        pbProgressBar->setMaximum(static_cast<int>(toDelete_ + toCopy_));
        pbProgressBar->setValue(0);
    } else if (lp_) {
        LocalisedMsgBox(dialogs_, *lp_, "ERR_CannotSendDirectory", MB_OK | MB_ICONERROR, "Directories");
    }
}

int dlgDirectorySend::showModal() { return platform::execModal(*this); }

// Walks the PC providers with the same loops and the same membership test as UploadEntries, so the
// total shown agrees with what is copied later. Without providers or types the result is 0, which
// the caller treats as nothing to send.
LONG dlgDirectorySend::CountToBeTransfered() {
    LONG count = 0;
    const auto providers = args_.pcLogic->GetProviders();
    const auto types = args_.pcLogic->getProviderTypes();
    if (!providers || !types) return 0;
    for (LONG p = 1; p <= providers->count(); ++p) {
        // Providers and types share the index, which starts at 1; the type is needed beside the id
        // to tell which provider's entry is meant.
        const std::u16string& type = types->item(p);
        for (LONG id : server::idents(server::entries(providers->item(p).get()).get()))
            if (isDistributorInEntry(args_.distributors.get(), args_.distributorName, type, id)) ++count;
    }
    return count;
}

void dlgDirectorySend::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Queued, so that the send runs inside the modal loop that exec starts.
    if (!started_) QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void dlgDirectorySend::Form_Activate() {
    if (started_) return;
    // Set before the work begins, so that a second show event, or a call already queued by one,
    // cannot send twice.
    started_ = true;
    // The user has already been told by LoadForDistributorTransfer, so the dialog just closes.
    if (toCopy_ == 0) {
        unload();
        return;
    }
    try {
        // The removal must come first. It takes the ids the handset holds at that moment, and
        // after the copy these would include the new members.
        DeleteEntries();
        UploadEntries();
    } catch (...) {
        views::report(views::currentError(), {kObject, "Form_Activate"}, ShowReport::No);
        startFailed_ = true;
        // With no upload set, Cancel, Escape and closing end the dialog at once. It stays open
        // after the message until the user does so.
        mUpload_.reset();
        // Removals and copies made so far live only in the server's memory;
        // a later upload of this handset must not write them.
        readHandsetAgain();
        if (lp_) LocalisedMsgBox(dialogs_, *lp_, "ERR_CannotSendDirectory", MB_OK | MB_ICONERROR, "Directories");
        CancelButton->setEnabled(true);
    }
}

void dlgDirectorySend::DeleteEntries() {
    if (toDelete_ == 0) return;
    lblAction->setText(toQString(lp_->mstrDirectoryInWillBeDeletedThisMayTake));
    pbProgressBar->setValue(0);
    ComPtr<dirvex::IABEntries> entries = server::entries(handset_.get());
    // The ids are gathered before the loop, so removing entries does not disturb the walk. The
    // first removal that fails ends the send, and Form_Activate then reads the handset again.
    for (LONG id : server::idents(entries.get())) server::check(entries->Remove(id));
}

// Brings one PC entry into the handset's provider. An entry that the handset logic finds as a
// match is updated in place, so sending the same list again does not add it twice; otherwise a
// fresh one is created, filled and added.
void dlgDirectorySend::copyMember(dirvex::IABProvider* pcProvider, dirvex::IABEntry* pcEntry) {
    abstractViewLogic& handsetLogic = *args_.handsetLogic;
    ComPtr<dirvex::IABSchema> handsetSchema = server::schema(handset_.get());
    ComPtr<dirvex::IABSchema> pcSchema = server::schema(pcProvider);
    ComPtr<dirvex::IABEntry> existing = handsetLogic.findOtherProviderEntryInThisProvider(
        handsetSchema.get(), pcSchema.get(), pcEntry, handset_.get(), pcProvider);
    if (existing) {
        handsetLogic.updateThisProviderEntryWithOtherProviderEntry(handsetSchema.get(), pcSchema.get(), existing.get(),
                                                                   pcEntry, handset_.get(), pcProvider);
        return;
    }
    ComPtr<dirvex::IABEntry> fresh;
    server::check(server::entries(handset_.get())->Create(fresh.put()));
    server::require(fresh);
    // The two name properties are set explicitly, pairing the names that the handset logic uses
    // with the fixed ones, before the general update fills in the rest.
    handsetLogic.addPropFromOtherProvToThisProvEntry(handsetSchema.get(), pcSchema.get(), handset_.get(), pcProvider,
                                                     fresh.get(), pcEntry, handsetLogic.GetFirstNamePropName(),
                                                     kFirstName, false);
    handsetLogic.addPropFromOtherProvToThisProvEntry(handsetSchema.get(), pcSchema.get(), handset_.get(), pcProvider,
                                                     fresh.get(), pcEntry, handsetLogic.GetLastNamePropName(),
                                                     kLastName, false);
    handsetLogic.updateThisProviderEntryWithOtherProviderEntry(handsetSchema.get(), pcSchema.get(), fresh.get(),
                                                               pcEntry, handset_.get(), pcProvider);
    ComPtr<dirvex::IABEntry> added;
    // Added last, so that the entry joins the handset's list with its properties already filled
    // in.
    server::check(fresh->Add(added.put()));
}

void dlgDirectorySend::UploadEntries() {
    if (toCopy_ == 0) return;
    lblAction->setText(toQString(lp_->mstrTheDirectoryIsSentToTheHandsetDevice));
    const auto providers = args_.pcLogic->GetProviders();
    const auto types = args_.pcLogic->getProviderTypes();
    for (LONG p = 1; providers && types && p <= providers->count(); ++p) {
        const std::u16string& type = types->item(p);
        dirvex::IABProvider* pcProvider = providers->item(p).get();
        ComPtr<dirvex::IABEntries> entries = server::entries(pcProvider);
        for (LONG id : server::idents(entries.get())) {
            if (!isDistributorInEntry(args_.distributors.get(), args_.distributorName, type, id)) continue;
            copyMember(pcProvider, server::require(server::item(entries.get(), id)));
        }
    }
    // Kept in a member because the upload outlasts this method, and mUpload_Finished needs the
    // list to check the result. It is taken after the copies, while the changes are still pending.
    if (!transferList_) transferList_ = std::make_unique<LocalEntryList>();
    transferList_->Create(handset_.get());
    ComPtr<dirvex::IABUpload> upload;
    server::check(handset_->Upload(upload.put()));
    server::require(upload);
    auto sink = platform::makeObject<platform::EventSink>(dirvex::DIID__IABUploadEvents);
    sink->on(dirvex::dispid::Event_Progress, 2, [this](const platform::EventSink::Arguments& arguments) {
        const LONG value = platform::Variant(*arguments[0]).toLong();
        const LONG size = platform::Variant(*arguments[1]).toLong();
        recorded("mUpload_Progress", [&] { mUpload_Progress(value, size); });
    });
    sink->on(dirvex::dispid::Event_Finished, 1, [this](const platform::EventSink::Arguments& arguments) {
        const auto result = static_cast<ABCommandResult>(platform::Variant(*arguments[0]).toLong());
        recorded("mUpload_Finished", [&] { mUpload_Finished(result); });
    });
    events_ = platform::ScopedAdvise(ComPtr<IUnknown>(upload.get()), sink);
    server::check(events_.result());
    // Connected and stored before Start, so an event raised inside Start finds its state ready:
    // mUpload_Finished takes the upload from this member to read its last error.
    mUpload_ = upload;
    ABCommandResult started = CommandReady;
    // The local pointer keeps the upload alive through this call, even if Finished arrives
    // meanwhile and empties mUpload_.
    server::check(upload->Start(0, &started));
}

void dlgDirectorySend::copyCounter(LONG copied) {
    lblNumberOfCopiedEntries->setText(toQString(lp_->mstrNumberOfCopiedEntries + u" ") + QString::number(copied) + "/" +
                                      QString::number(toCopy_));
}

void dlgDirectorySend::mUpload_Progress(LONG value, LONG size) {
    // The events do not say which phase they belong to, so deleted_ counts them: the first
    // toDelete_ events are shown as removals and later ones as copies. With 2 removals and 3
    // copies, the first two events show 0/2 and 1/2, and a later event with value 4 shows 4 - 2,
    // that is 2/3.
    if (deleted_ >= toDelete_) {
        lblMax->setText(QString::number(toCopy_));
        lblAction->setText(toQString(lp_->mstrTheDirectoryIsSentToTheHandsetDevice));
        copyCounter(value - toDelete_);
    } else {
        lblMax->setText(QString::number(toDelete_));
        lblAction->setText(toQString(lp_->mstrDirectoryInWillBeDeletedThisMayTake));
        lblNumberOfCopiedEntries->setText(toQString(lp_->mstrNumberOfDeletedEntries + u" ") + QString::number(deleted_) +
                                          "/" + QString::number(toDelete_));
        ++deleted_;
    }
    // The upload's own size replaces the maximum computed at loading. It is set before the value,
    // because QProgressBar ignores a value outside its range.
    pbProgressBar->setMaximum(static_cast<int>(size));
    pbProgressBar->setValue(static_cast<int>(value));
}

void dlgDirectorySend::mUpload_Finished(ABCommandResult result) {
    lblAction->setText(toQString(lp_->mstrTheDirectoryIsSentToTheHandsetDevice));
    copyCounter(toCopy_);
    // The last event may have set a smaller maximum: with 3 there and a total of 5, it is raised
    // to 5, since the bar would ignore the value 5 otherwise.
    pbProgressBar->setMaximum(std::max(pbProgressBar->maximum(), static_cast<int>(toDelete_ + toCopy_)));
    pbProgressBar->setValue(static_cast<int>(toDelete_ + toCopy_));
    CancelButton->setEnabled(false);
    // Taken out of the member first, so that Cancel, Escape and closing no longer see a running
    // upload, while the local pointer keeps it alive for its last error.
    ComPtr<dirvex::IABUpload> upload = std::move(mUpload_);
    // Guarded separately, so that a failure in the check does not skip the reloads and the closing
    // below.
    views::guarded({kObject, "mUpload_Finished"}, [&] {
        CheckUploadResult(dialogs_, result, server::lastError(upload.get()), server::state(handset_.get()),
                          *transferList_, this, ShowStatus::Yes);
    }, views::reportSilently);
    // What the handset did not take stays pending in the server's memory
    // otherwise, and a later upload would write it.
    if (result != CommandFinished) readHandsetAgain();
    // The panes reload after the handset was read again, so that they do not show entries it
    // refused.
    reloadPane(args_.pcLogic.get());
    reloadPane(args_.handsetLogic.get());
    unload();
}

// Also runs while Form_Activate handles a failure, so its own errors are just recorded and the
// user still gets the message about the first one. The pane is reloaded even if the download
// fails.
void dlgDirectorySend::readHandsetAgain() {
    views::guarded({kObject, "readHandsetAgain"}, [&] {
        if (handset_) downloadAgain(handset_.get());
    }, views::reportSilently);
    reloadPane(args_.handsetLogic.get());
}

// The pane is called by method name through IDispatch, so its class need not be known here. A null
// logic or one without a pane is skipped, and an error in one pane does not keep the other from
// reloading.
void dlgDirectorySend::reloadPane(abstractViewLogic* logic) {
    if (!logic) return;
    views::guarded({kObject, "LoadABFolder"}, [&] {
        ComPtr<IDispatch> pane = logic->GetDirectoryListView();
        if (pane) server::check(platform::invokeByName(pane.get(), "LoadABFolder", DISPATCH_METHOD, {}));
    }, views::reportSilently);
}

void dlgDirectorySend::CancelButton_Click() {
    if (mUpload_) {
        // Disabled so that the request is made once. The dialog stays open, because
        // mUpload_Finished still has to check the result and reload the panes before it closes.
        CancelButton->setEnabled(false);
        views::guarded({kObject, "CancelButton_Click"}, [&] {
            server::check(mUpload_->Cancel());
        }, views::reportSilently);
        return;
    }
    // Without a running upload there is nothing to wait for.
    unload();
}

void dlgDirectorySend::reject() {
    // Escape asks the running upload to end; its Finished closes the dialog.
    if (mUpload_) {
        CancelButton_Click();
        return;
    }
    unload();
}

void dlgDirectorySend::closeEvent(QCloseEvent* event) {
    if (mUpload_) {
        // Refusing the close keeps the dialog alive, and with it the event connection and
        // transferList_, until Finished has been handled.
        event->ignore();
        CancelButton_Click();
        return;
    }
    // For a visible dialog the base version calls reject, which leads to unload.
    QDialog::closeEvent(event);
}

// A finished, cancelled or failed send ends with the same code, so the dialog's result does not
// tell how the send went.
void dlgDirectorySend::unload() { done(QDialog::Accepted); }

// The dialog lives on the stack for one send, and this call blocks until it is closed. Its
// destructor cancels an upload that is still set.
void runDistributorSend(DialogPresenter& dialogs, QWidget* owner, const DistributorSendArguments& arguments) {
    guarded({"Dialogs", "DistributorSendExecute"}, [&] {
        dlgDirectorySend dialog(dialogs, owner);
        dialog.LoadForDistributorTransfer(arguments);
        dialog.showModal();
    });
}

DistributorSendEntryPoint directorySend(std::shared_ptr<DialogPresenter> dialogs) {
    // Checked when the function is made, so that a null presenter shows up at set-up and not at
    // the first send.
    if (!dialogs) throw std::invalid_argument("the distributor send needs its dialog presenter");
    // The lambda shares ownership of the presenter, because the dialog keeps a plain reference to
    // it and needs it to live until the send is over.
    return [dialogs = std::move(dialogs)](QWidget* owner, const DistributorSendArguments& arguments) {
        runDistributorSend(*dialogs, owner, arguments);
    };
}

}  // namespace pellion::lists
