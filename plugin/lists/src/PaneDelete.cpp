// Deleting the selected entries from the shown device and undeleting the
// last deletion, each behind its long-operation dialog; the entries' own
// work is EntryDeletion's.
#include "lists/DLVLogic.h"

#include "PaneShared.h"
#include "common/RuntimeError.h"
#include "control/DVLogic.h"
#include "control/SharedModules.h"
#include "lists/DlgDeleteSelection.h"
#include "lists/EntryDeletion.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"
#include "logic/ServerCalls.h"
#include "logic/abstractViewLogic.h"
#include "platform/text.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;
using namespace panes;

// The run-time error a refused write of a device is reported with.
constexpr std::int32_t kUploadRefused = 9100;

// Reports a failure the way every handler of the pane does, shown to the user.
void reportFailure(const char* procedure, const std::u16string& description) {
    // The description travels as UTF-8 inside a RuntimeError, so a refused write is reported
    // through the same views::report as a caught exception.
    views::report(views::RuntimeError(kUploadRefused, platform::utf16ToUtf8(description)), {kObject, procedure});
}

}  // namespace

using namespace panes;

// The copy is declared outside the guarded call, so a copy that fails leaves it null. runDelete
// hands this method to deleteEntries as the way to keep each entry.
ComPtr<dirvex::IABEntry> DLVLogic::cloneEntry(dirvex::IABProvider* provider, dirvex::IABEntry* entry) {
    ComPtr<dirvex::IABEntry> copy;
    guarded({kObject, "cloneEntry"}, [&] { copy = copyOfEntry(provider, entry); });
    return copy;
}

// Reports the refusal first, then reads the device again, because the provider may still hold
// changes the device did not take. Result 2 with last error 5 ends the message in " (2, 5)".
void DLVLogic::reloadAfterRefusedUpload(ABCommandResult result, LONG lastError) {
    reportFailure("Upload", strWarningUploadFailed + u" (" + platform::utf8ToUtf16(std::to_string(result)) + u", " +
                                platform::utf8ToUtf16(std::to_string(lastError)) + u")");
    const int line = comboLine();
    // With no line chosen there is no device to read again, so the report is all that happens.
    if (line < 0) return;
    const ABCommandResult download = mLogic->Download(static_cast<SHORT>(line));
    if (download == CommandFinished)
        FillProviderContents(line);
    else
        InvalidateDevice(lp_->mstrDownloadingABEntriesFailed);
}

namespace {

void setUndeleteEnabled(DVLogic& page, bool enabled) {
    for (const CommandItems* items : {&page.menuItems, &page.toolbarItems})
        if (items->undelete) items->undelete.put("Enabled", platform::Variant(enabled));
}

}  // namespace

// The commands are updated only after showModal returns, since their states depend on the row
// count and a deletion can change it.
void DLVLogic::DeleteSelection() {
    guarded({kObject, "DeleteSelection"}, [&] {
        DlgDeleteSelection dialog;
        dialog.load(lp_);
        dialog.setdlvl(*this);
        dialog.SetCommandLabel(lp_ ? lp_->mstrLongOperation_DeletingEntries : std::u16string());
        dialog.showModal();
        UpdateMenuAndToolbar();
    });
}

// Deletes in the provider first and then uploads; only an accepted upload makes the deletion
// count. The undelete data lies on the page, so there is one undelete for both panes, and a new
// deletion discards the copies of the previous one before its own result is known.
void DLVLogic::runDelete() {
    ComPtr<dirvex::IABProvider> provider = server::require(currentProvider());
    DVLogic& page = pageLogic();
    page.UndeleteDLV = &pane_;
    page.UndeleteEntryCollection.clear();
    server::CommandOutcome written;
    try {
        // An entry that could not be kept for undelete stays on the device.
        page.UndeleteEntryCollection = deleteEntries(
            provider.get(), selectedEntryIds(),
            [this](dirvex::IABProvider* from, dirvex::IABEntry* entry) { return cloneEntry(from, entry); });
        // Noted before the upload and kept in the pane, because runUndelete passes it to
        // restoreDeletedEntries together with the copies.
        entriesAtDeletion_ = EntriesAtDeletion::note(*mLogic, provider.get(), page.UndeleteEntryCollection);
        written = server::uploadSynchronously(provider.get());
    } catch (...) {
        page.UndeleteEntryCollection.clear();
        page.UndeleteDLV = nullptr;
        reloadAfterRefusedUpload(CommandFailed, 0);
        // Rethrown after the cleanup, so that the caller learns of the failure as well.
        throw;
    }
    // A refused write arrives here as a result, not as an exception. The entries are still on the
    // device, so the copies are dropped; restoring them would create duplicates.
    if (written.result != CommandFinished) {
        page.UndeleteEntryCollection.clear();
        page.UndeleteDLV = nullptr;
        setUndeleteEnabled(page, false);
        reloadAfterRefusedUpload(written.result, written.lastError);
        return;
    }
    LoadABFolder();
    setUndeleteEnabled(page, true);
}

void DLVLogic::Undelete() {
    guarded({kObject, "Undelete"}, [&] {
        DlgUndeleteSelection dialog;
        dialog.load(lp_);
        dialog.setdlvl(*this);
        dialog.SetCommandLabel(lp_ ? lp_->mstrLongOperation_RestoringEntries : std::u16string());
        dialog.showModal();
        UpdateMenuAndToolbar();
    });
}

// Mirrors runDelete: restore the copies in the provider, upload, and reload the list only if the
// write was accepted. A failure by exception keeps the copies too, as the catch clears nothing.
void DLVLogic::runUndelete() {
    ComPtr<dirvex::IABProvider> provider = server::require(currentProvider());
    DVLogic& page = pageLogic();
    server::CommandOutcome written;
    try {
        restoreDeletedEntries(*mLogic, provider.get(), page.UndeleteEntryCollection, entriesAtDeletion_);
        written = server::uploadSynchronously(provider.get());
    } catch (...) {
        reloadAfterRefusedUpload(CommandFailed, 0);
        throw;
    }
    if (written.result != CommandFinished) {
        // The copies stay, so that the undelete can be tried again.
        reloadAfterRefusedUpload(written.result, written.lastError);
        return;
    }
    LoadABFolder();
    // Cleared only after the accepted write. Disabling the command and dropping the copies keeps
    // the same entries from being restored twice.
    setUndeleteEnabled(page, false);
    page.UndeleteDLV = nullptr;
    page.UndeleteEntryCollection.clear();
    entriesAtDeletion_ = {};
}

}  // namespace pellion::lists
