// The pane's part of the plug-in's clipboard and edit commands: cut and
// copy put the selection on the page's clipboard (EntrySelection), a paste
// transfers it into this pane, and the commands' enabled states follow the
// pane (the rules are ListRules').
#include "lists/DLVLogic.h"

#include "PaneShared.h"
#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/SharedModules.h"
#include "lists/EntrySelection.h"
#include "logic/ReportError.h"
#include "logic/abstractViewLogic.h"

namespace pellion::lists {

using namespace panes;

// The catch is written out here because the caller needs an answer about the failure. A page
// without a clipboard gives the default outcome, not a failure.
PasteOutcome DLVLogic::CopyPasteAction() {
    PasteOutcome outcome;
    try {
        const auto clipboard = clipboardOf(pageLogic());
        if (!clipboard) return outcome;
        outcome = parts_.transfer(transferOf(*clipboard, TransferMode::Paste, this));
    } catch (...) {
        views::report(views::currentError(), {kObject, "CopyPasteAction"});
        // transfer assigns outcome only when it returns, so after an exception it still holds its
        // default. Without this line a failed paste would look the same as one that found no
        // clipboard.
        outcome = PasteOutcome{PasteOutcome::Transfer::Failed, {}};
    }
    return outcome;
}

void DLVLogic::MainMenuCopyAction() {
    guarded({kObject, "MainMenuCopyAction"}, [&] { putOnClipboard(pageLogic(), ClipOperation::Copy, selection()); });
}

void DLVLogic::MainMenuCutAction() {
    guarded({kObject, "MainMenuCutAction"}, [&] { putOnClipboard(pageLogic(), ClipOperation::Cut, selection()); });
}

// Collects the pane's state into EditInputs, lets editCommandState decide and writes the answer to
// menu and toolbar alike. A missing view logic counts as no device types, no cut and no paste.
void DLVLogic::UpdateMenuAndToolbar() {
    guarded({kObject, "UpdateMenuAndToolbar"}, [&] {
        DVLogic& page = pageLogic();
        // Without the toolbar's distributors item nothing is updated, the menu included.
        if (!page.toolbarItems.distributors) return;
        const auto types = mLogic ? mLogic->getProviderTypes() : nullptr;
        EditInputs in;
        in.hasDeviceTypes = types && !types->empty();
        in.hasFocus = bHasFocus;
        in.bothDevicesOK = page.BothDevicesOK();
        in.rows = rowCount();
        in.cutEnabled = mLogic && mLogic->isCutEnabled();
        in.clipNotEmpty = page.ClipNotEmpty;
        in.canPasteClip = mLogic && mLogic->canPasteFromDeviceType(page.ClipSourceProviderType);
        const EditCommandState state = editCommandState(in);
        for (const CommandItems* items : {&page.menuItems, &page.toolbarItems}) {
            // Within each set the cut item stands for the group: if it is missing, copy, paste and
            // delete are left alone too. The distributors item is tested on its own.
            if (items->cut) {
                items->cut.put("Enabled", platform::Variant(state.cut));
                if (items->copy) items->copy.put("Enabled", platform::Variant(state.copy));
                if (items->paste) items->paste.put("Enabled", platform::Variant(state.paste));
                if (items->deleteSelection) items->deleteSelection.put("Enabled", platform::Variant(state.deleteSelection));
            }
            if (items->distributors) items->distributors.put("Enabled", platform::Variant(state.distributors));
        }
    });
}

void DLVLogic::ControlGotFocus() {
    guarded({kObject, "ControlGotFocus"}, [&] {
        // The flag is set before the update, which reads it, and stays set if there are no
        // provider types yet, so a later update sees the focus.
        bHasFocus = true;
        if (mLogic && mLogic->getProviderTypes()) UpdateMenuAndToolbar();
    });
}

void DLVLogic::ControlLostFocus() {
    guarded({kObject, "ControlLostFocus"}, [&] {
        // While the page quits, the flag and the items stay as they are.
        if (pageLogic().bQuitting) return;
        bHasFocus = false;
        if (mLogic && mLogic->getProviderTypes()) UpdateMenuAndToolbar();
    });
}

}  // namespace pellion::lists
