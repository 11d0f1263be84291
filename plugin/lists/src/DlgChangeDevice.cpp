/*
 * Switches a pane to the device chosen in its combo box, with a small modal dialog up while it
 * works. changeDevice leaves the previous device, makes the chosen one current and then acts on
 * its state, opening it if it is closed. For a WLAN handset that rejects the stored PIN,
 * OpenWithPin asks for one; a blocked or cancelled logon ends in dropHandset, which removes the
 * handset and calls changeDevice again for the first device left. bInsideSwitchDevice keeps a
 * second switch of the pane from starting meanwhile.
 */
#include "lists/DlgChangeDevice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

#include "control/DVLogic.h"
#include "control/Dialogs.h"
#include "control/DirectoryListView.h"
#include "logic/ServerCalls.h"
#include "control/Translation.h"
#include "control/dlgPIN.h"
#include "lists/DLVLogic.h"
#include "logic/LocalisationProvider.h"
#include "logic/abstractViewLogic.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "logic/moreHelpers.h"
#include "common/QtText.h"
#include "platform/scope_exit.h"

namespace pellion::lists {

using views::toQString;
namespace {

using platform::ComPtr;

constexpr LONG kLogonRefused = 1133;
constexpr LONG kWrongPin = 1135;
// Counts typed PINs only; the open with the stored PIN that came before is not included.
constexpr int kTypedPinAttempts = 3;

void trace(const std::string& text) { ::OutputDebugStringA(("DlgChangeDevice->" + text).c_str()); }

server::CommandOutcome openTraced(dirvex::IABProvider* provider) {
    const server::CommandOutcome outcome = server::openSynchronously(provider);
    trace("Provider.Open.Start() result " + std::to_string(outcome.result) + ":" + std::to_string(outcome.lastError));
    return outcome;
}

// The PINs a handset's pairing records hold before a typed PIN is tried:
// the driver logs on with what the records hold, so the typed PIN must be
// there during the open, but only a PIN the handset accepted may stay.
class StoredPins {
public:
    // Reads both records at once, so the object must be built before the typed PIN is written over
    // them.
    explicit StoredPins(const std::u16string& mac) : mac_(platform::utf16ToUtf8(mac)) {
        for (auto& list : lists_) list.pin = registration::ReadUserRegPin(path(list.name), mac_);
    }
    void restore() const {
        for (const auto& list : lists_) {
            // An empty PIN stands for a record that was not there, so restoring it means deleting
            // what was written since.
            if (list.pin.empty())
                registration::DeleteUserRegPin(path(list.name), mac_);
            else
                registration::ReplaceUserRegPin(path(list.name), mac_, list.pin);
        }
    }

private:
    struct List {
        const char* name;
        std::string pin;
    };
    static std::string path(const char* list) { return std::string(registration::kPairingPath) + "\\" + list; }

    std::string mac_;
    List lists_[2] = {{registration::kCorporateList, {}}, {registration::kPrivateList, {}}};
};

// Pointers, ids and providers kept for paste and undelete may belong to the device being left, so
// they are dropped for the whole page before the switch. An absent undelete item is skipped.
void forgetClipboardAndUndelete(DVLogic& page) {
    page.UndeleteDLV = nullptr;
    page.UndeleteEntryCollection.clear();
    page.ClipOp = ClipOperation::Copy;
    page.ClipSourceProviderType.clear();
    page.ClipSourceProvider.reset();
    page.ClipSourceDLV = nullptr;
    page.ClipSourceEntriesIds.clear();
    page.ClipNotEmpty = false;
    for (const CommandItems* items : {&page.menuItems, &page.toolbarItems})
        if (items->undelete) items->undelete.put("Enabled", platform::Variant(false));
}

}  // namespace

DlgChangeDevice::DlgChangeDevice(QWidget* owner) : LongOperationDialog("DlgChangeDevice", owner) {
    setObjectName("DlgChangeDevice");
    // Room for its title, which is all it shows.
    setMinimumWidth(320);
}

void DlgChangeDevice::Run() {
    if (!pdlvlogic) return;
    // Taken as a reference first, since the member pointer is cleared on the way out.
    DLVLogic& pane = *pdlvlogic;
    // The dialog lets go of the pane however the work ends.
    const platform::ScopeExit release([this] { pdlvlogic = nullptr; });
    // Under the page's device-loading dialog this one stays out of sight.
    if (pane.pageLogic().isLoadingDeviceLists()) move(-2 * width(), 0);
    changeDevice(pane);
}

void DlgChangeDevice::changeDevice(DLVLogic& pane) {
    QCoreApplication::processEvents();
    if (!pane.mLogic) return;
    // Read before setCurrentDevByIndex replaces it; -1 means that no device was current.
    const LONG previous = pane.mLogic->getCurrentDevIdx();
    if (pane.bInsideSwitchDevice) {
        trace("a device switch of this pane is under way");
        return;
    }
    ++depth_;
    const platform::ScopeExit running([this] { --depth_; });
    QComboBox* combo = pane.dlv().cbCombo;
    combo->hidePopup();
    // Disabling a widget that has the focus makes it give the focus up. Enabling it straight away
    // leaves the combo usable, but further key presses no longer go to it.
    combo->setEnabled(false);
    combo->setEnabled(true);
    // A failed change cannot leave the pane inside a switch for good.
    const auto switching = platform::raisedFor(pane.bInsideSwitchDevice);
    DVLogic& page = pane.pageLogic();
    forgetClipboardAndUndelete(page);
    // The pane counts as not ready from here on, and only a provider that turns out to be open
    // changes that.
    pane.SetDeviceIsOk(false);
    leavePrevious(pane, previous);

    const int line = pane.comboLine();
    pane.mLogic->setCurrentDevByIndex(line);
    ComPtr<dirvex::IABProvider> provider = pane.providerAtLine(line);
    if (!provider) {
        pane.InvalidateDevice(pane.mLogic->getNoDevicesString());
        return;
    }
    switch (server::state(provider.get())) {
    case ProviderOpened:
        pane.ShowListView();
        pane.HideStatusMessage();
        pane.SetDeviceIsOk(true);
        pane.FillProviderContents(line);
        break;
    case ProviderSearching:
        // The rows of the device shown before must not stay on show.
        pane.HideListView();
        pane.ShowStatusMessage(pane.mLogic->getStrSearchingForDevice());
        break;
    case ProviderClosed:
    case ProviderNotAvail:
        // False means that dropHandset has already switched to another device. The provider held
        // here is then the removed one, and the lines below would judge the pane by it.
        if (!openChosen(pane, provider.get())) return;
        break;
    }
    if (server::state(provider.get()) != ProviderOpened) pane.SetDeviceIsOk(false);
    if (previous != -1) page.SaveLastUsedDirectory();
}

void DlgChangeDevice::leavePrevious(DLVLogic& pane, LONG previous) {
    // An index beyond the combo's lines has no device left to look up.
    if (previous == -1 || previous > pane.dlv().cbCombo->count()) return;
    ComPtr<dirvex::IABProvider> shown = pane.mLogic->GetProviders()->item(previous);
    switch (server::state(shown.get())) {
    case ProviderSearching:
        pane.HideListView();
        pane.ShowStatusMessage(pane.mLogic->getStrSearchingForDevice());
        break;
    case ProviderNotAvail:
        pane.HideListView();
        pane.ShowStatusMessage(pane.captions().mstrDeviceNotAvailable);
        break;
    case ProviderOpened: {
        // The "closed" that follows is the pane's own.
        const auto ownClose = platform::raisedFor(pane.bOwnCloseRequest);
        pane.mLogic->CloseCurrentConnection();
        break;
    }
    case ProviderClosed:
        break;
    }
}

// Returns false only if a nested changeDevice has finished the switch. A failed open still returns
// true: the caller then reads the provider's state and marks the device as not ready.
bool DlgChangeDevice::openChosen(DLVLogic& pane, dirvex::IABProvider* provider) {
    const server::CommandOutcome opened = openTraced(provider);
    if (opened.result == CommandFinished) {
        pane.DownloadDataFromProvider(provider);
        return true;
    }
    if (opened.result != CommandFailed) return true;
    if (server::deviceType(provider) != u"DeviceWLAN") {
        pane.HideListView();
        pane.ShowStatusMessage(pane.captions().mstrDeviceNotAvailable);
        return true;
    }
    Login login = Login::NotAvailable;
    if (opened.lastError == kLogonRefused)
        login = Login::Blocked;
    else if (opened.lastError == kWrongPin)
        login = OpenWithPin(pane, provider);
    if (login == Login::Blocked || login == Login::Cancelled) {
        dropHandset(pane, provider, login);
        // With no line left, dropHandset has shown the no-devices text and started no further
        // switch, so the caller carries on.
        return pane.dlv().cbCombo->count() == 0;
    }
    // A handset that still did not open shows the not-available text.
    pane.DownloadDataFromProvider(provider);
    return true;
}

DlgChangeDevice::Login DlgChangeDevice::OpenWithPin(DLVLogic& pane, dirvex::IABProvider* provider) {
    const std::u16string mac = server::uid(provider);
    const std::u16string name = server::name(provider);
    // Each round asks for a PIN, writes it to the records and opens the handset. Only a wrong PIN
    // leads to another round.
    for (int refused = 0;;) {
        std::u16string typed;
        {
            dlgPIN form(this);
            form.load(localisation());
            form.FriendlyName->setText(toQString(name));
            form.MacAddress->setText(toQString(mac));
            platform::execModal(form);
            if (form.result != DialogResult::OK) return Login::Cancelled;
            typed = form.takePIN().toStdU16String();
        }
        const StoredPins before(mac);
        pane.UpdatePINforMacXVK(mac, typed);
        pane.UpdatePINforMacXVB(mac, typed);
        // Once the records hold the PIN this copy is not needed; assigning the same length
        // overwrites its characters in place.
        typed.assign(typed.size(), u'\0');
        const server::CommandOutcome opened = openTraced(provider);
        if (opened.result == CommandFinished) return Login::Opened;
        // Runs before the error is examined, so each way out below, and the next round's
        // StoredPins, finds the earlier records.
        before.restore();
        if (opened.result != CommandFailed) return Login::NotAvailable;
        if (opened.lastError == kWrongPin) {
            // The first and second wrong PIN bring refused to 1 and 2 and show the message; the
            // third makes it 3 and counts as blocked.
            if (++refused >= kTypedPinAttempts) return Login::Blocked;
            const LocalisationProvider& texts = pane.captions();
            message(pane, texts.mstrPINFailedLoginFailed, MB_OK | MB_ICONERROR, texts.mstrPINFailedDlgCaption);
            continue;
        }
        if (opened.lastError == kLogonRefused) return Login::Blocked;
        // A time-out or a lost network says nothing about the pairing: it stays.
        return Login::NotAvailable;
    }
}

void DlgChangeDevice::dropHandset(DLVLogic& pane, dirvex::IABProvider* provider, Login why) {
    const LocalisationProvider& texts = pane.captions();
    message(pane,
            why == Login::Blocked ? texts.mstrPINFailedPhoneBlocked : translate("kLoginCanceled").toStdU16String(),
            MB_OK | MB_ICONINFORMATION, texts.mstrPINFailedDlgCaption);
    const std::u16string mac = server::uid(provider);
    pane.UnregisterWLANXVKDevice(mac);
    pane.UnregisterWLANXVBDevice(mac);
    QComboBox* combo = pane.dlv().cbCombo;
    const int line = pane.comboLine();
    pane.mLogic->Removeproviderbyindex(line + 1);
    combo->removeItem(line);
    if (combo->count() == 0) {
        pane.HideListView();
        pane.ShowStatusMessage(pane.mLogic->getNoDevicesString());
        return;
    }
    // changeDevice turns back while this flag is up, so it is lowered for the nested call. Each
    // such round has one device fewer, which ends the recursion.
    pane.bInsideSwitchDevice = false;
    combo->setCurrentIndex(0);
    changeDevice(pane);
}

void DlgChangeDevice::message(DLVLogic& pane, const std::u16string& text, unsigned style,
                              const std::u16string& title) {
    pane.dialogs().messageBox(this, toQString(text), style, toQString(title));
}

// The pane has to be set before showModal, because Run does nothing without it.
DeviceChangeEntryPoint deviceChangeDialog() {
    return [](DLVLogic& pane) {
        DlgChangeDevice dialog(pane.dlv().window());
        dialog.load(pane.pageLogic().molocalisationprovider);
        dialog.pdlvlogic = &pane;
        dialog.SetCommandLabel(std::u16string());
        dialog.showModal();
    };
}

}  // namespace pellion::lists
