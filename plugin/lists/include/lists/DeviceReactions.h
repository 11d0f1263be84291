// How a pane answers the address-book server's device events and the end
// of a download: which store family a provider belongs to, what a change of
// a provider means for the pane, and what the pane shows after a download.
// Plain rules without widgets, so that tests read them as tables; the pane
// logic (DLVLogic) carries them out.
#pragma once

#include <string_view>

#include "dirvex/ABTypes.h"

namespace pellion::lists {

enum class StoreFamily { PcStore, WlanHandset, KtlPhone, Other };
StoreFamily familyOf(std::u16string_view deviceType);
// The handsets and the KTL phones mark entries with an A-flag column.
bool hasAFlagColumn(StoreFamily family);

enum class DeviceReaction {
    Nothing,
    ReloadPcStore,     // a PC store's content changed: download it again
    ShowSearching,     // the shown handset is being looked for
    ShowNotAvailable,  // the shown handset is gone
    ReopenHandset,     // the shown handset closed without the plug-in asking
};

// Whether the answer to the change depends on the provider's state.
bool reactionNeedsState(ABDevicesListChanges change, StoreFamily family);
// The answer to one change of a provider; `shown` tells whether it is the
// provider the pane shows, `state` its state after the change. Additions,
// deletions and the changes of other providers change nothing.
DeviceReaction reactTo(ABDevicesListChanges change, ABProviderStates state, bool shown, StoreFamily family);

enum class ContentReload {
    Nothing,           // another store that is not open
    DownloadOther,     // another open store: its entries are read again, the list stays
    DownloadShown,     // the shown store: read again and the list refilled
    ShowNotAvailable,  // the shown store is no longer open
};
ContentReload reloadFor(bool changedIsShown, ABProviderStates state);

enum class DownloadView {
    Unchanged,           // still running, canceled: the pane stays as it is
    ShowEntries,         // the list with the provider's entries
    ShowDownloadFailed,  // the status text in place of the list
};
DownloadView viewAfterDownload(ABCommandResult result);

}  // namespace pellion::lists
