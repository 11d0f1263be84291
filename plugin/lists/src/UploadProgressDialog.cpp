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
#include "platform/connpt.h"
#include "platform/debug.h"
#include "platform/oleauto.h"

namespace pellion::lists {

using platform::ComPtr;

// Forwards one upload's events to the dialog until the dialog lets go.
class UploadSink final : public platform::ComObject<IDispatch> {
public:
    explicit UploadSink(UploadProgressDialog& owner) : owner_(&owner) {}
    void detach() { owner_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        UploadProgressDialog* owner = owner_;
        if (!owner || !params) return S_OK;
        // Arguments arrive last first.
        if (member == dirvex::dispid::Event_Progress && params->cArgs == 2) {
            const LONG val = platform::Variant(params->rgvarg[1]).toLong();
            const LONG size = platform::Variant(params->rgvarg[0]).toLong();
            guarded("UploadProgressDialog", "mUpload_Progress", [&] { owner->upload_Progress(val, size); });
        } else if (member == dirvex::dispid::Event_Finished && params->cArgs == 1) {
            const auto result = static_cast<ABCommandResult>(platform::Variant(params->rgvarg[0]).toLong());
            guarded("UploadProgressDialog", "mUpload_Finished", [&] { owner->upload_Finished(result); });
        }
        return S_OK;
    }

protected:
    void* findInterface(REFIID riid) override {
        return riid == dirvex::DIID__IABUploadEvents ? static_cast<IDispatch*>(this) : ComObject::findInterface(riid);
    }

private:
    UploadProgressDialog* owner_;
};

namespace {

constexpr LONG kUserCanceled = 1003;

// Connects a sink to an upload for a scope.
class Advised {
public:
    Advised(dirvex::IABUpload* upload, UploadProgressDialog& owner)
        : upload_(upload), sink_(platform::makeObject<UploadSink>(owner)) {
        server::check(platform::adviseSink(upload, dirvex::DIID__IABUploadEvents, sink_.get(), &cookie_));
    }
    ~Advised() {
        sink_->detach();
        platform::unadviseSink(upload_.get(), dirvex::DIID__IABUploadEvents, cookie_);
    }
    Advised(const Advised&) = delete;
    Advised& operator=(const Advised&) = delete;

private:
    ComPtr<dirvex::IABUpload> upload_;
    ComPtr<UploadSink> sink_;
    DWORD cookie_ = 0;
};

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

void UploadProgressDialog::upload_Finished(ABCommandResult result) {
    finished_ = result;
    waiting_ = false;
}

bool UploadProgressDialog::CopyEntries() {
    DLVLogic* target = request_.target;
    if (!target || !target->mLogic || !request_.source) return false;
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
    Advised events(upload.get(), *this);
    finished_ = CommandReady;
    waiting_ = true;
    running_ = upload;
    ABCommandResult started = CommandReady;
    server::check(upload->Start(0, &started));
    QEventLoop loop;
    while (waiting_) loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    running_.reset();
    upload->get_LastErrorCode(&lastError);
    return finished_;
}

void UploadProgressDialog::cancelRunningUpload() {
    if (running_) running_->Cancel();
}

void UploadProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    cancelRunningUpload();
}

void UploadProgressDialog::reject() { cancelRunningUpload(); }

void UploadProgressDialog::ShowResults(ABCommandResult result, LONG lastError, dirvex::IABProvider* provider,
                                       LocalEntryList& entries) {
    ABProviderStates state = ProviderNotAvail;
    server::check(provider->get_State(&state));
    // A cancelled write is told as well: the user must know that not
    // everything arrived.
    const ShowStatus show = result == CommandCanceled ? ShowStatus::Yes : ShowStatus::No;
    if (result == CommandCanceled && lastError == 0) lastError = kUserCanceled;
    CheckUploadResult(result, lastError, state, entries, this, show);
}

void UploadProgressDialog::reloadPanes(ABCommandResult targetResult) {
    DLVLogic* target = request_.target;
    // After a write that did not finish, the device's own state comes back
    // into the pane, so that nothing half-copied stays pending.
    if (targetResult != CommandFinished && target->comboLine() >= 0)
        target->mLogic->Download(static_cast<SHORT>(target->comboLine()));
    target->LoadABFolder();
    if (DLVLogic* source = paneLogicOf(request_.sourcePane); source && source != target) source->LoadABFolder();
}

void UploadProgressDialog::collectArrived() {
    DLVLogic* target = request_.target;
    if (!target_ || !target || !target->mLogic) return;
    ComPtr<dirvex::IABSchema> targetSchema = server::schema(target_.get());
    ComPtr<dirvex::IABSchema> sourceSchema = server::schema(request_.source.get());
    ComPtr<dirvex::IABEntries> sourceEntries = server::entries(request_.source.get());
    for (LONG id : request_.sourceIds) {
        ComPtr<dirvex::IABEntry> entry = server::item(sourceEntries.get(), id);
        if (entry && target->mLogic->findOtherProviderEntryInThisProvider(targetSchema.get(), sourceSchema.get(),
                                                                          entry.get(), target_.get(),
                                                                          request_.source.get()))
            outcome_.arrivedSourceIds.push_back(id);
    }
}

void UploadProgressDialog::Run() {
    if (!CopyEntries()) return;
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
        if (targetResult == CommandFinished) outcome_.transfer = PasteOutcome::Transfer::Finished;
        reloadPanes(targetResult);
        collectArrived();
    } catch (...) {
        // The page still learns what arrived before the failure is reported.
        guarded("UploadProgressDialog", "Form_Activate", [&] {
            reloadPanes(targetResult);
            collectArrived();
        });
        throw;
    }
}

TransferEntryPoint uploadTransferDialog() {
    return [](const TransferRequest& request) {
        QWidget* owner = request.target ? &request.target->dlv() : nullptr;
        UploadProgressDialog dialog(request, owner ? owner->window() : nullptr);
        dialog.showModal();
        return dialog.outcome();
    };
}

}  // namespace pellion::lists
