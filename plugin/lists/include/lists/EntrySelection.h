// The entries a cut, a copy or a drag takes from a pane, as the page keeps
// them until the paste or the drop: the provider with its device type, the
// pane they came from and the entries' identifiers in list order. Plain
// values and rules over the page's shared state, without widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/DVLogic.h"
#include "dirvex/DirvexLib.h"
#include "lists/PaneTransfer.h"

namespace pellion::lists {

struct EntrySelection {
    std::u16string providerType;
    platform::ComPtr<dirvex::IABProvider> provider;
    DirectoryListView* pane = nullptr;
    std::vector<LONG> ids;
};

// The entry identifiers of list keys, in their order; a key that names no
// entry is left out.
std::vector<LONG> entryIdsOfKeys(const std::vector<std::u16string>& keys);

// The page's clipboard takes the selection for a cut or a copy.
void putOnClipboard(DVLogic& page, ClipOperation operation, EntrySelection selection);
// What the page's clipboard holds; none while it is empty. A paste leaves
// it as it is, so that the same entries can be pasted again.
std::optional<EntrySelection> clipboardOf(const DVLogic& page);

// The page keeps the selection as the source of the drag that starts.
void setDragSource(DVLogic& page, EntrySelection selection);
bool dragRunning(const DVLogic& page);
// The drag's source, forgotten at once: one drag, one drop. None when no
// drag runs.
std::optional<EntrySelection> takeDragSource(DVLogic& page);

// The transfer of the selection into a pane.
TransferRequest transferOf(const EntrySelection& selection, TransferMode mode, DLVLogic* target);

}  // namespace pellion::lists
