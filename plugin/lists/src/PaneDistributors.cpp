// The pane's assignment of distribution lists to its selected entries.
#include "control/DirectoryListView.h"
#include "control/SharedModules.h"
#include "logic/ServerCalls.h"
#include "lists/DLVLogic.h"
#include "lists/DlgAssignDistributors.h"
#include "lists/dlgContactAttributes.h"
#include "platform/modal.h"

namespace pellion::lists {

void DLVLogic::AssignDistributors() {
    guarded({"DLVLogic", "AssignDistributors"}, [&] {
        const std::vector<LONG> ids = selectedEntryIds();
        platform::ComPtr<dirvex::IABProvider> provider = server::require(currentProvider());
        const std::u16string deviceType = currentProviderType();
        dlgContactAttributes attributes(&pane_);
        attributes.load(provider.get(), ids, deviceType, lp_);
        platform::execModal(attributes);
        if (attributes.mResult != DialogResult::OK) return;
        DlgAssignDistributors assignment(dialogs(), &pane_);
        assignment.load(lp_);
        assignment.setDevType(deviceType);
        assignment.setDialog(attributes);
        assignment.setProvider(provider);
        assignment.setEntries(ids);
        assignment.SetCommandLabel(std::u16string());
        assignment.showModal();
        // The store was read again after a refused write: show what it holds.
        if (assignment.storeReadAgain()) LoadABFolder();
    });
}

}  // namespace pellion::lists
