#include "lists/dlgDirectorySend.h"

#include <algorithm>
#include <functional>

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
#include "platform/connpt.h"
#include "platform/modal.h"
#include "platform/msgbox.h"

namespace pellion::lists {

using platform::ComPtr;

namespace {

constexpr const char* kObject = "dlgdirectorysend";
const std::u16string kFirstName = u"First Name";
const std::u16string kLastName = u"Last Name";

QString q(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// Forwards the upload's events to the dialog until the dialog lets go.
class UploadEvents final : public platform::ComObject<IDispatch> {
public:
    explicit UploadEvents(dlgDirectorySend& owner) : owner_(&owner) {}
    void detach() { owner_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        dlgDirectorySend* owner = owner_;
        if (!owner || !params) return S_OK;
        ComPtr<UploadEvents> hold(this);
        // Arguments arrive last first.
        if (member == dirvex::dispid::Event_Progress && params->cArgs == 2) {
            const LONG value = platform::Variant(params->rgvarg[1]).toLong();
            const LONG size = platform::Variant(params->rgvarg[0]).toLong();
            recorded("mUpload_Progress", [&] { owner->mUpload_Progress(value, size); });
        } else if (member == dirvex::dispid::Event_Finished && params->cArgs == 1) {
            const auto result = static_cast<ABCommandResult>(platform::Variant(params->rgvarg[0]).toLong());
            recorded("mUpload_Finished", [&] { owner->mUpload_Finished(result); });
        }
        return S_OK;
    }

private:
    // A failing handler is written to the report without a message.
    static void recorded(const char* procedure, const std::function<void()>& handler) {
        try {
            handler();
        } catch (...) {
            ReportError(kObject, procedure, 0, std::string(), ShowReport::No);
        }
    }
    void* findInterface(REFIID riid) override {
        return riid == dirvex::DIID__IABUploadEvents ? static_cast<IDispatch*>(this) : ComObject::findInterface(riid);
    }

    dlgDirectorySend* owner_;
};

dlgDirectorySend::dlgDirectorySend(QWidget* owner) : QDialog(owner) {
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
    if (events_) {
        events_->detach();
        platform::unadviseSink(advised_.get(), dirvex::DIID__IABUploadEvents, eventsCookie_);
    }
    if (mUpload_) mUpload_->Cancel();
}

void dlgDirectorySend::LoadForDistributorTransfer(const DistributorSendArguments& arguments) {
    args_ = arguments;
    lp_ = arguments.localisation;
    toDelete_ = deleted_ = toCopy_ = 0;
    try {
        if (lp_) lp_->SetDialogCaptions(*this);
        server::require(args_.distributors);
        if (!args_.handsetLogic || !args_.pcLogic || !lp_) server::throwObjectNotSet();
        const auto providers = args_.handsetLogic->GetProviders();
        if (!providers) server::throwObjectNotSet();
        handset_ = server::require(providers->item(args_.handsetIndex));
        if (args_.deleteFirst == DeleteFirst::Yes)
            toDelete_ = static_cast<LONG>(server::idents(server::entries(handset_.get()).get()).size());
        toCopy_ = CountToBeTransfered();
    } catch (...) {
        ReportError(kObject, "LoadForDistributorTransfer", 0, std::string(), ShowReport::No);
        toDelete_ = toCopy_ = 0;
    }
    if (toCopy_ != 0) {
        pbProgressBar->setMaximum(static_cast<int>(toDelete_ + toCopy_));
        pbProgressBar->setValue(0);
    } else if (lp_) {
        LocalisedMsgBox(*lp_, "ERR_CannotSendDirectory", MB_OK | MB_ICONERROR, "Directories");
    }
}

int dlgDirectorySend::showModal() { return platform::execModal(*this); }

LONG dlgDirectorySend::CountToBeTransfered() {
    LONG count = 0;
    const auto providers = args_.pcLogic->GetProviders();
    const auto types = args_.pcLogic->getProviderTypes();
    if (!providers || !types) return 0;
    for (LONG p = 1; p <= providers->count(); ++p) {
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
    started_ = true;
    if (toCopy_ == 0) {
        unload();
        return;
    }
    try {
        DeleteEntries();
        UploadEntries();
    } catch (...) {
        ReportError(kObject, "Form_Activate", 0, std::string(), ShowReport::No);
        startFailed_ = true;
        mUpload_.reset();
        // Removals and copies made so far live only in the server's memory;
        // a later upload of this handset must not write them.
        readHandsetAgain();
        if (lp_) LocalisedMsgBox(*lp_, "ERR_CannotSendDirectory", MB_OK | MB_ICONERROR, "Directories");
        CancelButton->setEnabled(true);
    }
}

void dlgDirectorySend::DeleteEntries() {
    if (toDelete_ == 0) return;
    lblAction->setText(q(lp_->mstrDirectoryInWillBeDeletedThisMayTake));
    pbProgressBar->setValue(0);
    ComPtr<dirvex::IABEntries> entries = server::entries(handset_.get());
    for (LONG id : server::idents(entries.get())) server::check(entries->Remove(id));
}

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
    handsetLogic.addPropFromOtherProvToThisProvEntry(handsetSchema.get(), pcSchema.get(), handset_.get(), pcProvider,
                                                     fresh.get(), pcEntry, handsetLogic.GetFirstNamePropName(),
                                                     kFirstName, false);
    handsetLogic.addPropFromOtherProvToThisProvEntry(handsetSchema.get(), pcSchema.get(), handset_.get(), pcProvider,
                                                     fresh.get(), pcEntry, handsetLogic.GetLastNamePropName(),
                                                     kLastName, false);
    handsetLogic.updateThisProviderEntryWithOtherProviderEntry(handsetSchema.get(), pcSchema.get(), fresh.get(),
                                                               pcEntry, handset_.get(), pcProvider);
    ComPtr<dirvex::IABEntry> added;
    server::check(fresh->Add(added.put()));
}

void dlgDirectorySend::UploadEntries() {
    if (toCopy_ == 0) return;
    lblAction->setText(q(lp_->mstrTheDirectoryIsSentToTheHandsetDevice));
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
    if (!transferList_) transferList_ = std::make_unique<LocalEntryList>();
    transferList_->Create(handset_.get());
    ComPtr<dirvex::IABUpload> upload;
    server::check(handset_->Upload(upload.put()));
    server::require(upload);
    events_ = platform::makeObject<UploadEvents>(*this);
    server::check(platform::adviseSink(upload.get(), dirvex::DIID__IABUploadEvents, events_.get(), &eventsCookie_));
    advised_ = upload;
    mUpload_ = upload;
    ABCommandResult started = CommandReady;
    server::check(upload->Start(0, &started));
}

void dlgDirectorySend::copyCounter(LONG copied) {
    lblNumberOfCopiedEntries->setText(q(lp_->mstrNumberOfCopiedEntries + u" ") + QString::number(copied) + "/" +
                                      QString::number(toCopy_));
}

void dlgDirectorySend::mUpload_Progress(LONG value, LONG size) {
    if (deleted_ >= toDelete_) {
        lblMax->setText(QString::number(toCopy_));
        lblAction->setText(q(lp_->mstrTheDirectoryIsSentToTheHandsetDevice));
        copyCounter(value - toDelete_);
    } else {
        lblMax->setText(QString::number(toDelete_));
        lblAction->setText(q(lp_->mstrDirectoryInWillBeDeletedThisMayTake));
        lblNumberOfCopiedEntries->setText(q(lp_->mstrNumberOfDeletedEntries + u" ") + QString::number(deleted_) +
                                          "/" + QString::number(toDelete_));
        ++deleted_;
    }
    pbProgressBar->setMaximum(static_cast<int>(size));
    pbProgressBar->setValue(static_cast<int>(value));
}

void dlgDirectorySend::mUpload_Finished(ABCommandResult result) {
    lblAction->setText(q(lp_->mstrTheDirectoryIsSentToTheHandsetDevice));
    copyCounter(toCopy_);
    pbProgressBar->setMaximum(std::max(pbProgressBar->maximum(), static_cast<int>(toDelete_ + toCopy_)));
    pbProgressBar->setValue(static_cast<int>(toDelete_ + toCopy_));
    CancelButton->setEnabled(false);
    ComPtr<dirvex::IABUpload> upload = std::move(mUpload_);
    try {
        LONG lastError = 0;
        ABProviderStates state = ProviderNotAvail;
        if (upload) upload->get_LastErrorCode(&lastError);
        server::check(handset_->get_State(&state));
        CheckUploadResult(result, lastError, state, *transferList_, this, ShowStatus::Yes);
    } catch (...) {
        ReportError(kObject, "mUpload_Finished", 0, std::string(), ShowReport::No);
    }
    // What the handset did not take stays pending in the server's memory
    // otherwise, and a later upload would write it.
    if (result != CommandFinished) readHandsetAgain();
    reloadPane(args_.pcLogic.get());
    reloadPane(args_.handsetLogic.get());
    unload();
}

void dlgDirectorySend::readHandsetAgain() {
    try {
        if (handset_) downloadAgain(handset_.get());
    } catch (...) {
        ReportError(kObject, "readHandsetAgain", 0, std::string(), ShowReport::No);
    }
    reloadPane(args_.handsetLogic.get());
}

void dlgDirectorySend::reloadPane(abstractViewLogic* logic) {
    if (!logic) return;
    try {
        ComPtr<IDispatch> pane = logic->GetDirectoryListView();
        if (pane) server::check(platform::invokeByName(pane.get(), "LoadABFolder", DISPATCH_METHOD, {}));
    } catch (...) {
        ReportError(kObject, "LoadABFolder", 0, std::string(), ShowReport::No);
    }
}

void dlgDirectorySend::CancelButton_Click() {
    if (mUpload_) {
        CancelButton->setEnabled(false);
        try {
            server::check(mUpload_->Cancel());
        } catch (...) {
            ReportError(kObject, "CancelButton_Click", 0, std::string(), ShowReport::No);
        }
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
        event->ignore();
        CancelButton_Click();
        return;
    }
    QDialog::closeEvent(event);
}

void dlgDirectorySend::unload() { done(QDialog::Accepted); }

void runDistributorSend(QWidget* owner, const DistributorSendArguments& arguments) {
    guarded("Dialogs", "DistributorSendExecute", [&] {
        dlgDirectorySend dialog(owner);
        dialog.LoadForDistributorTransfer(arguments);
        dialog.showModal();
    });
}

DistributorSendEntryPoint directorySend() { return runDistributorSend; }

}  // namespace pellion::lists
