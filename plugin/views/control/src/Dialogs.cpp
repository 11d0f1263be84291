/*
 * Tells the user how an operation ended, asks for a line of text, and sets an entry flag back to
 * "0". Message boxes, the refused-entries form and the transfer form go through a DialogPresenter,
 * which callers pass in; the input box runs its own form. CheckUploadResult picks between silence,
 * a transfer report and reportFailedUpload, which in turn picks a message or the list of refused
 * entries.
 */
#include "control/Dialogs.h"

#include <stdexcept>
#include <string>

#include "control/SharedModules.h"
#include "control/Translation.h"
#include "control/dlgInput.h"
#include "common/QtText.h"
#include "dlgtransferstatus.h"
#include "logic/LocalisationProvider.h"
#include "platform/modal.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include "platform/debug.h"
#include "platform/msgbox.h"

namespace pellion {
namespace {

constexpr LONG PhoneBookFullWLAN = 1112;
constexpr LONG PhoneBookFullKTL500 = 1506;

// Refused entries go to the given form, a transfer's end to the transfer
// status form.
class PluginPresenter final : public DialogPresenter {
public:
    explicit PluginPresenter(FailedEntriesForm failedEntries) : failedEntries_(std::move(failedEntries)) {}

    int messageBox(QWidget*, const QString& text, unsigned style, const QString& title) override {
        // The owner is not used: the box gets a null parent. The UTF-8 buffers are temporaries
        // that live until the call returns, so both pointers stay valid while the box is open.
        return MessageBoxA(nullptr, text.toUtf8().constData(), title.toUtf8().constData(), style);
    }
    void showFailedEntries(QWidget* owner, UploadedEntryList& entries) override { failedEntries_(owner, entries); }
    void showTransferResult(QWidget* owner, ABCommandResult result) override {
        dlgtransferstatus status(owner);
        // The result is handed over before the modal loop starts, because execModal returns only
        // once the form is done.
        status.ShowResult(result);
        platform::execModal(status);
    }

private:
    FailedEntriesForm failedEntries_;
};

// Chooses one of three reports. Code 1112 or 1506 gives the full address book message whatever the
// list holds; with another code, an empty list gives the general warning and a list of, say, three
// entries opens the form.
void reportFailedUpload(DialogPresenter& show, LONG errorCode, UploadedEntryList& entries, QWidget* owner) {
    if (errorCode == PhoneBookFullWLAN || errorCode == PhoneBookFullKTL500) {
        show.messageBox(owner, translate("Directory_UI_UploadFailed_AdressbookFull"), MB_OK, QString());
        return;
    }
    // Must run before Count is read below; the two full address book codes return without it.
    entries.CheckResult();
    // A failure that refused none of the listed entries (a lost connection,
    // a device that left) would otherwise show an empty list, which reads as
    // success.
    if (entries.Count() == 0) {
        show.messageBox(owner, translate("Directory_UI_UploadFailedOtherReason"), MB_OK | MB_ICONWARNING, QString());
        return;
    }
    show.showFailedEntries(owner, entries);
}

}  // namespace

std::shared_ptr<DialogPresenter> pluginDialogPresenter(FailedEntriesForm failedEntries) {
    // An empty form is refused here, at construction, rather than when the first upload with
    // refused entries tries to call it.
    if (!failedEntries) throw std::invalid_argument("the dialogs need the form of the entries an upload refused");
    return std::make_shared<PluginPresenter>(std::move(failedEntries));
}

int LocalisedMsgBox(DialogPresenter& show, LocalisationProvider& lp, const std::string& promptKey, unsigned style,
                    const std::string& titleKey) {
    // Stands as the answer unless the box returned one, so a failed caption lookup counts as a
    // cancel.
    int answer = IDCANCEL;
    guarded({"Dialogs", "LocalisedMsgBox"}, [&] {
        answer = show.messageBox(nullptr, views::toQString(lp.GetCaptionFor(promptKey)), style,
                                 views::toQString(lp.GetCaptionFor(titleKey)));
    });
    return answer;
}

// The text goes in as the initial value and comes back changed only on OK; after a cancel or a
// failure the caller's string is as it was.
DialogResult LocalisedInputBox(LocalisationProvider& lp, const std::string& titleKey, const std::string& promptKey,
                               std::u16string& text, QWidget* owner, Preselect preselect, int helpContextId) {
    DialogResult result = DialogResult::Cancelled;
    guarded({"Dialogs", "LocalisedInputBox"}, [&] {
        dlgInput form(owner);
        // Runs before the title and prompt are set, so that the texts of this call have the last
        // word over the form's general captions.
        lp.SetDialogCaptions(form);
        form.setWindowTitle(QString::fromStdU16String(lp.GetCaptionFor(titleKey)));
        form.lblCaption->setText(QString::fromStdU16String(lp.GetCaptionFor(promptKey)));
        form.txtInput->setText(QString::fromStdU16String(text));
        form.setHelpContextId(helpContextId);
        // Comes after setText, which would drop a selection made earlier.
        if (preselect == Preselect::Yes) form.txtInput->selectAll();
        platform::execModal(form);
        result = form.mResult;
        if (result == DialogResult::OK) text = form.txtInput->text().toStdU16String();
    });
    return result;
}

// The show argument governs only the finished and cancelled reports: a failure is told even with
// ShowStatus::No. For example, CommandFinished from an available provider with ShowStatus::No ends
// silently, while CommandFailed with the same arguments reaches reportFailedUpload.
void CheckUploadResult(DialogPresenter& presenter, ABCommandResult result, LONG errorCode, ABProviderStates state,
                       UploadedEntryList& entries, QWidget* owner, ShowStatus show) {
    const std::string line = "CheckUploadResult-> res:" + std::to_string(static_cast<int>(result)) +
                             ", err:" + std::to_string(errorCode) + ", state:" + std::to_string(static_cast<int>(state));
    OutputDebugStringA(line.c_str());
    // A provider that left the network mid-upload still failed the upload:
    // the failure is told whatever the state; only the success reports of an
    // unavailable provider are dropped.
    if (result == CommandFailed) {
        reportFailedUpload(presenter, errorCode, entries, owner);
        return;
    }
    if (state == ProviderNotAvail) return;
    if ((result == CommandFinished || result == CommandCanceled) && show == ShowStatus::Yes)
        presenter.showTransferResult(owner, result);
}

// Returns Yes as soon as one entry was written, even if a later one fails. The first failure ends
// the loop and earlier writes are not undone: with ids 4, 7 and 9, where 4 is changed and 7 cannot
// be read, the answer is Yes and 9 is not visited.
FlagsChanged ResetAFlagInSelectedItems(dirvex::IABProvider* provider, const std::vector<LONG>& entryIds) {
    FlagsChanged changed = FlagsChanged::No;
    if (!provider) return changed;
    const platform::Bstr flag(u"ArchiveFlag");
    const platform::Bstr zero(u"0");
    platform::ComPtr<dirvex::IABSchema> schema;
    // Here and in the next two lookups a success code with a null pointer counts as failure, since
    // the pointer is used right after.
    if (FAILED(provider->get_Schema(schema.put())) || !schema) return changed;
    platform::ComPtr<dirvex::IABPropDef> definition;
    if (FAILED(schema->get_PropDef(flag.get(), definition.put())) || !definition) return changed;
    platform::ComPtr<dirvex::IABEntries> entries;
    if (FAILED(provider->get_Entries(entries.put())) || !entries) return changed;
    for (LONG id : entryIds) {
        platform::ComPtr<dirvex::IABEntry> entry;
        platform::Bstr value;
        // The order matters: the entry is tested for null before its property is read through it.
        if (FAILED(entries->get_Item(id, entry.put())) || !entry || FAILED(entry->get_Property(flag.get(), value.put()))) {
            const std::string failure = "Pellion: ResetAFlagInSelectedItems: entry " + std::to_string(id) +
                                        " cannot be read: " + platform::utf16ToUtf8(platform::takeErrorDescription());
            OutputDebugStringA(failure.c_str());
            return changed;
        }
        // An entry already at "0" is neither written nor counted as a change; any other value, an
        // empty one included, is overwritten.
        if (value.wide() == u"0") continue;
        if (FAILED(entry->put_Property(flag.get(), zero.get()))) {
            const std::string failure = "Pellion: ResetAFlagInSelectedItems: entry " + std::to_string(id) +
                                        " cannot be changed: " + platform::utf16ToUtf8(platform::takeErrorDescription());
            OutputDebugStringA(failure.c_str());
            return changed;
        }
        changed = FlagsChanged::Yes;
    }
    return changed;
}

}  // namespace pellion
