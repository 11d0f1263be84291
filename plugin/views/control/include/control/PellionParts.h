// The parts the plug-in's library root (plugin/pellion) puts together when a
// control is made and hands down, as a host's plug-in initialisation does:
// what the pages run that lives above the control layer. Tests give their
// own. Every part is needed; a missing one stops the control or the page
// from being made, naming the part.
#pragma once

#include "control/DVLogic.h"
#include "control/Dialogs.h"
#include "control/PaneLogic.h"
#include "control/RegistrationPage.h"

namespace pellion {

// What the directory page runs.
struct DirectoryPageParts {
    PaneLogicFactory paneLogic;                     // each pane's logic
    DeviceListsLoaderFactory deviceListsLoader;     // the modal loading of both device lists
    DistributorWizardEntryPoint distributorWizard;  // the page's distributor command
};

struct PellionParts {
    DirectoryPageParts directoryPage;
    RegistrationPageFactory registrationPage;
};

// Throw std::invalid_argument naming the first part that is missing.
void requireParts(const DirectoryPageParts& parts);
void requireParts(const PellionParts& parts);

// The page's own loading dialog (initdevicesprogressdialog) as its loader.
DeviceListsLoaderFactory deviceListsLoadingDialog();

}  // namespace pellion
