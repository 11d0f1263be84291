/*
 * Passes a transfer request to a replaceable function or, while none is set, to a plain version
 * that blocks until the target's write has ended. The plain version copies the chosen source
 * entries into the target's provider, uploads that provider, and then looks up which source
 * entries the target holds. Once an upload was tried, the target pane and a different source pane
 * are refreshed, whether it finished or not.
 */
#include "lists/PaneTransfer.h"

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "logic/ServerCalls.h"
#include "lists/DLVLogic.h"
#include "logic/abstractViewLogic.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;

// The function-local static is built on first use, so a call made during static initialisation in
// another file finds it ready.
TransferEntryPoint& entryPoint() {
    static TransferEntryPoint current;
    return current;
}

void reloadSource(const TransferRequest& request) {
    // A transfer within one pane skips the source, since the target's own reload covers it.
    if (!request.sourcePane || request.sourcePane == &request.target->dlv()) return;
    if (PaneLogic* source = request.sourcePane->getdlvl()) source->LoadABFolder();
}

}  // namespace

void setTransferEntryPoint(TransferEntryPoint replacement) { entryPoint() = std::move(replacement); }

PasteOutcome runTransfer(const TransferRequest& request) {
    return entryPoint() ? entryPoint()(request) : plainTransfer(request);
}

PasteOutcome plainTransfer(const TransferRequest& request) {
    PasteOutcome outcome;
    DLVLogic* target = request.target;
    if (!target || !target->mLogic || !request.source) return outcome;
    ComPtr<dirvex::IABProvider> targetProvider = target->currentProvider();
    if (!targetProvider || !target->IsDeviceOk() || !target->mLogic->canPasteFromDeviceType(request.sourceType))
        return outcome;
    const EntryIdCollection ids(request.sourceIds);
    const bool copied = target->mLogic->CopyEntriesTo(request.sourceType, request.source.get(),
                                                      target->currentProviderType(), targetProvider.get(), ids);
    if (!copied) return outcome;
    const server::CommandOutcome written = server::uploadSynchronously(targetProvider.get());
    if (written.result != CommandFinished) {
        // By now the entries were copied into the provider, so a bad result counts as Failed and
        // not as the default outcome of the early returns.
        outcome.transfer = PasteOutcome::Transfer::Failed;
        target->reloadAfterRefusedUpload(written.result, written.lastError);
        reloadSource(request);
        return outcome;
    }
    // What the target now holds of each source entry is what arrived.
    ComPtr<dirvex::IABSchema> targetSchema = server::schema(targetProvider.get());
    ComPtr<dirvex::IABSchema> sourceSchema = server::schema(request.source.get());
    ComPtr<dirvex::IABEntries> sourceEntries = server::entries(request.source.get());
    // Of ids 3, 4 and 5, where 4 has no entry and 5 finds no match in the target, just 3 is
    // reported as arrived.
    for (LONG id : request.sourceIds) {
        ComPtr<dirvex::IABEntry> entry = server::item(sourceEntries.get(), id);
        if (!entry) continue;
        if (target->mLogic->findOtherProviderEntryInThisProvider(targetSchema.get(), sourceSchema.get(), entry.get(),
                                                                 targetProvider.get(), request.source.get()))
            outcome.arrivedSourceIds.push_back(id);
    }
    outcome.transfer = PasteOutcome::Transfer::Finished;
    target->LoadABFolder();
    reloadSource(request);
    return outcome;
}

}  // namespace pellion::lists
