/*
 * Checks that the collaborators the plug-in is built from are present, and supplies a device lists
 * loader that works as a progress dialog. The check of the whole plug-in runs the directory page's
 * check first, so both report a missing page part in the same words.
 */
#include "control/PellionParts.h"

#include <stdexcept>

#include "control/initdevicesprogressdialog.h"
#include "logic/LocalisationProvider.h"

namespace pellion {

void requireParts(const DirectoryPageParts& parts) {
    if (!parts.paneLogic) throw std::invalid_argument("the directory page needs its pane logic");
    if (!parts.deviceListsLoader) throw std::invalid_argument("the directory page needs its device lists loader");
    if (!parts.distributorWizard) throw std::invalid_argument("the directory page needs its distributor wizard");
}

void requireParts(const PellionParts& parts) {
    requireParts(parts.directoryPage);
    if (!parts.registrationPage) throw std::invalid_argument("the plug-in needs its registration page");
}

DeviceListsLoaderFactory deviceListsLoadingDialog() {
    return [](DVLogic& page) -> std::unique_ptr<DeviceListsLoader> {
        auto dialog = std::make_unique<initdevicesprogressdialog>();
        dialog->load(page.molocalisationprovider);
        // The provider may be null here; the label is then an empty string and no null pointer is
        // read.
        dialog->SetCommandLabel(page.molocalisationprovider
                                    ? page.molocalisationprovider->mstrLongOperation_InitialisingDevices
                                    : std::u16string());
        return dialog;
    };
}

}  // namespace pellion
