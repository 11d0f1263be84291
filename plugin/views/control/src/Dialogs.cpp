#include "Dialogs.h"

#include <string>

#include "Translation.h"
#include "platform/debug.h"
#include "platform/msgbox.h"

namespace pellion {
namespace {

constexpr LONG PhoneBookFullWLAN = 1112;
constexpr LONG PhoneBookFullKTL500 = 1506;

// Until the transfer status forms join the plug-in, their texts show in a
// message box.
class PluginPresenter final : public DialogPresenter {
public:
    int messageBox(QWidget*, const QString& text, unsigned style, const QString& title) override {
        return MessageBoxA(nullptr, text.toUtf8().constData(), title.toUtf8().constData(), style);
    }
    void showFailedEntries(QWidget* owner, UploadedEntryList&) override {
        messageBox(owner, translate("Directory_UI_UploadFailedOtherReason"), MB_OK | MB_ICONWARNING, QString());
    }
    void showTransferResult(QWidget* owner, ABCommandResult result) override {
        messageBox(owner, translate(result == CommandFinished ? "StatusSuccessful" : "StatusAborded"),
                   MB_OK | MB_ICONINFORMATION, QString());
    }
};

std::shared_ptr<DialogPresenter>& presenterSlot() {
    static std::shared_ptr<DialogPresenter> presenter = std::make_shared<PluginPresenter>();
    return presenter;
}

void reportFailedUpload(LONG errorCode, UploadedEntryList& entries, QWidget* owner) {
    DialogPresenter& show = dialogPresenter();
    if (errorCode == PhoneBookFullWLAN || errorCode == PhoneBookFullKTL500) {
        show.messageBox(owner, translate("Directory_UI_UploadFailed_AdressbookFull"), MB_OK, QString());
        return;
    }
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

DialogPresenter& dialogPresenter() { return *presenterSlot(); }

void setDialogPresenter(std::shared_ptr<DialogPresenter> presenter) {
    presenterSlot() = presenter ? std::move(presenter) : std::make_shared<PluginPresenter>();
}

void CheckUploadResult(ABCommandResult result, LONG errorCode, ABProviderStates state, UploadedEntryList& entries,
                       QWidget* owner, ShowStatus show) {
    const std::string line = "CheckUploadResult-> res:" + std::to_string(static_cast<int>(result)) +
                             ", err:" + std::to_string(errorCode) + ", state:" + std::to_string(static_cast<int>(state));
    OutputDebugStringA(line.c_str());
    // A provider that left the network mid-upload still failed the upload:
    // the failure is told whatever the state; only the success reports of an
    // unavailable provider are dropped.
    if (result == CommandFailed) {
        reportFailedUpload(errorCode, entries, owner);
        return;
    }
    if (state == ProviderNotAvail) return;
    if ((result == CommandFinished || result == CommandCanceled) && show == ShowStatus::Yes)
        dialogPresenter().showTransferResult(owner, result);
}

FlagsChanged ResetAFlagInSelectedItems(dirvex::IABProvider* provider, const std::vector<LONG>& entryIds) {
    FlagsChanged changed = FlagsChanged::No;
    if (!provider) return changed;
    const platform::Bstr flag(u"ArchiveFlag");
    const platform::Bstr zero(u"0");
    platform::ComPtr<dirvex::IABSchema> schema;
    if (FAILED(provider->get_Schema(schema.put())) || !schema) return changed;
    platform::ComPtr<dirvex::IABPropDef> definition;
    if (FAILED(schema->get_PropDef(flag.get(), definition.put())) || !definition) return changed;
    platform::ComPtr<dirvex::IABEntries> entries;
    if (FAILED(provider->get_Entries(entries.put())) || !entries) return changed;
    for (LONG id : entryIds) {
        platform::ComPtr<dirvex::IABEntry> entry;
        platform::Bstr value;
        if (FAILED(entries->get_Item(id, entry.put())) || !entry || FAILED(entry->get_Property(flag.get(), value.put()))) {
            const std::string failure = "Pellion: ResetAFlagInSelectedItems: entry " + std::to_string(id) +
                                        " cannot be read: " + platform::utf16ToUtf8(platform::takeErrorDescription());
            OutputDebugStringA(failure.c_str());
            return changed;
        }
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
