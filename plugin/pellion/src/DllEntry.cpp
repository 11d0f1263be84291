// The entry points of libpellion.so. Nothing else leaves the library.
#include "lists/DLVLogic.h"
#include "lists/DistributorWizard.h"
#include "lists/DlgChangeDevice.h"
#include "lists/UploadProgressDialog.h"
#include "lists/dlgDirectorySend.h"
#include "lists/dlgTransferStatusEx.h"
#include "registration/cp_pairing_wln.h"
#include "control/wlanxvk.h"

namespace {
// Every pane the plug-in makes runs the directory pane logic, its device
// changes in the device change dialog, its pastes and drops in the upload
// transfer dialog.
const bool paneLogicInstalled = (pellion::setPaneLogicFactory(pellion::lists::directoryPaneLogic(
                                     {pellion::lists::deviceChangeDialog(), pellion::lists::uploadTransferDialog()})),
                                 true);
// The page's distributor command opens the distributor wizard.
const bool distributorWizardInstalled = (pellion::lists::installDistributorWizard(), true);
// The wizard's Send runs the directory-send dialog.
const bool distributorSendInstalled = (pellion::lists::installDistributorSend(), true);
// Entries a device refused are listed in the transfer status form.
const bool transferStatusInstalled = (pellion::lists::installTransferStatusForm(), true);
const bool registrationPageInstalled = (pellion::registration::installRegistrationPage(), true);
}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return pellion::pellionModule().getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return pellion::pellionModule().canUnloadNow(); }
HRESULT DllRegisterServer() { return pellion::pellionModule().registerServer(); }
HRESULT DllUnregisterServer() { return pellion::pellionModule().unregisterServer(); }
}
