// The library's root: its entry points and class table, and the one place
// that puts the plug-in's parts together and hands them to each control it
// makes.
#include "control/PellionParts.h"
#include "control/wlanxvk.h"
#include "lists/DLVLogic.h"
#include "lists/DistributorWizard.h"
#include "lists/DlgChangeDevice.h"
#include "lists/UploadProgressDialog.h"
#include "lists/dlgDirectorySend.h"
#include "lists/dlgTransferStatusEx.h"
#include "platform/comserver.h"
#include "registration/cp_pairing_wln.h"

namespace {

using namespace pellion;

PellionParts pellionParts() {
    // The forms every dialog opens: message boxes, and the entries a device
    // refused listed in the transfer status form.
    const std::shared_ptr<DialogPresenter> dialogs = pluginDialogPresenter(lists::transferStatusForm());
    PellionParts parts;
    // Each pane runs the directory pane logic, its device changes in the
    // device change dialog, its pastes and drops in the upload transfer dialog.
    parts.directoryPage.paneLogic =
        lists::directoryPaneLogic({lists::deviceChangeDialog(), lists::uploadTransferDialog(), dialogs});
    parts.directoryPage.deviceListsLoader = deviceListsLoadingDialog();
    parts.directoryPage.distributorWizard = lists::distributorWizard(lists::directorySend(dialogs), dialogs);
    parts.registrationPage = registration::registrationPage(dialogs);
    return parts;
}

platform::ServerModule& pellionModule();

HRESULT createControl(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    platform::ComPtr<wlanxvk> control;
    try {
        // Put together once, when the first control is made.
        static const PellionParts parts = pellionParts();
        control = platform::makeObject<wlanxvk>(pellionModule(), parts);
    } catch (...) {
        return E_FAIL;
    }
    return control->QueryInterface(riid, object);
}

platform::ServerModule& pellionModule() {
    static platform::ServerModule module("Pellion", {{CLSID_wlanxvk, "wlanxvk", createControl}});
    return module;
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return pellionModule().getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return pellionModule().canUnloadNow(); }
HRESULT DllRegisterServer() { return pellionModule().registerServer(); }
HRESULT DllUnregisterServer() { return pellionModule().unregisterServer(); }
}
