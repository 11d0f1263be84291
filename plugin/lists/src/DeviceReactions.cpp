/*
 * Decides how a view responds to device events, as pure functions without state. familyOf turns a
 * device type into a family, and that family then steers hasAFlagColumn, reactionNeedsState and
 * reactTo. reloadFor and viewAfterDownload cover the steps around a download: whether to start
 * one, and what its result does to the view.
 */
#include "lists/DeviceReactions.h"

namespace pellion::lists {

// The match is exact and case-sensitive; a type not listed here becomes Other.
StoreFamily familyOf(std::u16string_view type) {
    if (type == u"DeviceWAB" || type == u"DeviceOutlook" || type == u"DeviceTemporaryStorage")
        return StoreFamily::PcStore;
    if (type == u"DeviceWLAN") return StoreFamily::WlanHandset;
    if (type == u"DeviceKTL500" || type == u"DeviceKTL410-420") return StoreFamily::KtlPhone;
    return StoreFamily::Other;
}

bool hasAFlagColumn(StoreFamily family) {
    return family == StoreFamily::WlanHandset || family == StoreFamily::KtlPhone;
}

// When this is false, reactTo gives its answer without looking at the state argument.
bool reactionNeedsState(ABDevicesListChanges change, StoreFamily family) {
    return change == DeviceStateChanged && family != StoreFamily::PcStore;
}

DeviceReaction reactTo(ABDevicesListChanges change, ABProviderStates state, bool shown, StoreFamily family) {
    if (family == StoreFamily::PcStore)
        return change == DeviceContentChanged ? DeviceReaction::ReloadPcStore : DeviceReaction::Nothing;
    if (change != DeviceStateChanged || !shown) return DeviceReaction::Nothing;
    switch (state) {
    case ProviderSearching:
        return DeviceReaction::ShowSearching;
    case ProviderNotAvail:
        return DeviceReaction::ShowNotAvailable;
    case ProviderClosed:
        // Only a handset is reopened; the other phones stay closed.
        return family == StoreFamily::WlanHandset ? DeviceReaction::ReopenHandset : DeviceReaction::Nothing;
    case ProviderOpened:
        break;
    }
    return DeviceReaction::Nothing;
}

ContentReload reloadFor(bool changedIsShown, ABProviderStates state) {
    // With the provider not open, a shown device gets the notice, while one that is not shown gets
    // nothing.
    if (changedIsShown) return state == ProviderOpened ? ContentReload::DownloadShown : ContentReload::ShowNotAvailable;
    return state == ProviderOpened ? ContentReload::DownloadOther : ContentReload::Nothing;
}

DownloadView viewAfterDownload(ABCommandResult result) {
    if (result == CommandFinished) return DownloadView::ShowEntries;
    if (result == CommandFailed) return DownloadView::ShowDownloadFailed;
    return DownloadView::Unchanged;
}

}  // namespace pellion::lists
