/*
 * Moves a selection of entries between the pane, the page's clipboard fields and its drag fields.
 * The clipboard is read by copy and stays filled, so one selection can be pasted repeatedly. A
 * drag source is taken out once and its fields are emptied. Either result can be turned into a
 * request by transferOf.
 */
#include "lists/EntrySelection.h"

#include "lists/ListRules.h"

namespace pellion::lists {

std::vector<LONG> entryIdsOfKeys(const std::vector<std::u16string>& keys) {
    std::vector<LONG> ids;
    // Keys that are not entry keys are dropped, so positions in the result need not match those in
    // keys.
    for (const auto& key : keys)
        if (const auto id = EntryHandleFromEntryListKey(key)) ids.push_back(*id);
    return ids;
}

void putOnClipboard(DVLogic& page, ClipOperation operation, EntrySelection selection) {
    page.ClipOp = operation;
    page.ClipSourceProviderType = std::move(selection.providerType);
    page.ClipSourceProvider = std::move(selection.provider);
    page.ClipSourceDLV = selection.pane;
    page.ClipSourceEntriesIds = std::move(selection.ids);
    // This flag alone decides whether clipboardOf returns something; an empty id list still counts
    // as a filled clipboard.
    page.ClipNotEmpty = true;
}

std::optional<EntrySelection> clipboardOf(const DVLogic& page) {
    if (!page.ClipNotEmpty) return std::nullopt;
    return EntrySelection{page.ClipSourceProviderType, page.ClipSourceProvider, page.ClipSourceDLV,
                          page.ClipSourceEntriesIds};
}

void setDragSource(DVLogic& page, EntrySelection selection) {
    page.DragSourceProviderType = std::move(selection.providerType);
    page.DragSourceProvider = std::move(selection.provider);
    page.DragSourceDLV = selection.pane;
    page.DragSourceEntriesIds = std::move(selection.ids);
}

// The pane pointer doubles as the running mark, so a source set with a null pane counts as no
// drag.
bool dragRunning(const DVLogic& page) { return page.DragSourceDLV != nullptr; }

std::optional<EntrySelection> takeDragSource(DVLogic& page) {
    if (!dragRunning(page)) return std::nullopt;
    EntrySelection source{std::move(page.DragSourceProviderType), std::move(page.DragSourceProvider),
                          page.DragSourceDLV, std::move(page.DragSourceEntriesIds)};
    // Ends the drag, so a second take returns nullopt. The strings and ids were moved from and
    // hold unspecified values until cleared.
    page.DragSourceDLV = nullptr;
    page.DragSourceProvider.reset();
    page.DragSourceEntriesIds.clear();
    page.DragSourceProviderType.clear();
    return source;
}

TransferRequest transferOf(const EntrySelection& selection, TransferMode mode, DLVLogic* target) {
    return TransferRequest{mode, target, selection.providerType, selection.provider, selection.ids, selection.pane};
}

}  // namespace pellion::lists
