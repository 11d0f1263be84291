// The pane's answers to the address-book server's DevicesListChanged
// events: the sinks on the view logic's provider collections, and what a
// change of a provider does to the pane (the rules are DeviceReactions').
#include "lists/DLVLogic.h"

#include "PaneCallbacks.h"
#include "PaneShared.h"
#include "lists/DeviceReactions.h"
#include "logic/LocalisationProvider.h"
#include "logic/ServerCalls.h"
#include "logic/abstractViewLogic.h"
#include "platform/text.h"

namespace pellion::lists {

using platform::ComPtr;
using namespace panes;

// Drops the old sinks first, so that calling this at each loading never leaves two sinks on one
// collection, which would answer every event twice.
void DLVLogic::connectDeviceEvents() {
    disconnectDeviceEvents();
    const auto tabs = mLogic->GetABProvidersTab();
    const auto types = mLogic->getABProviderTypes();
    if (!tabs || tabs->count() == 0) return;
    // One tab gets one sink. With more tabs the number of provider types decides: two or three
    // types give two sinks, any other number or no types give none. Two tabs with three types thus
    // connect collections 1 and 2; two tabs with four types connect nothing.
    const LONG sinks = tabs->count() == 1 ? 1 : (types && (types->count() == 2 || types->count() == 3) ? 2 : 0);
    for (LONG i = 1; i <= sinks; ++i) {
        ComPtr<dirvex::IABProviders> source = tabs->item(i);
        if (!source) continue;
        // The connection lives as long as the ScopedAdvise object, so it is moved into sinks_;
        // clearing that vector ends it. One that did not connect is dropped at the end of the loop
        // pass.
        platform::ScopedAdvise advised(ComPtr<IUnknown>(source.get()), providersSink(*this, source));
        if (advised.connected()) sinks_.push_back(std::move(advised));
    }
}

void DLVLogic::disconnectDeviceEvents() { sinks_.clear(); }

void DLVLogic::Deactivate() { disconnectDeviceEvents(); }

void DLVLogic::DeviceChangedCallback(dirvex::IABProviders* source, ABDevicesListChanges change, LONG devId) {
    if (!source || !mLogic) return;
    ComPtr<dirvex::IABProvider> provider;
    server::check(source->get_Item(devId, provider.put()));
    if (!provider) return;
    BSTR typeText = nullptr;
    server::check(source->get_DeviceType(&typeText));
    // adopt takes over the string the getter handed out, so it is released here and not by hand.
    const std::u16string type = platform::Bstr::adopt(typeText).wide();
    trace("DeviceChangedCallback ENTER:" + platform::utf16ToUtf8(type) + "," + std::to_string(change));
    const StoreFamily family = familyOf(type);
    // Only a starting value: the server is asked for the state just when reactionNeedsState says
    // the reaction depends on it.
    ABProviderStates state = ProviderNotAvail;
    if (reactionNeedsState(change, family)) state = server::state(provider.get());
    // The third argument tells whether the event concerns the device this pane shows.
    switch (reactTo(change, state, devId == mLogic->getCurrentDevId(), family)) {
    case DeviceReaction::ReloadPcStore:
        reloadPcStore(provider.get());
        break;
    case DeviceReaction::ShowSearching:
        HideListView();
        ShowStatusMessage(mLogic->getStrSearchingForDevice());
        break;
    case DeviceReaction::ShowNotAvailable:
        InvalidateDevice(lp_->mstrDeviceNotAvailable);
        break;
    case DeviceReaction::ReopenHandset:
        reopenShownHandset(provider.get(), devId);
        break;
    case DeviceReaction::Nothing:
        break;
    }
    trace("DeviceChangedCallback EXIT");
}

// Only the handset the pane shows is reopened, and once at a time: the
// synchronous open dispatches messages, and another "closed" of the same
// handset arriving meanwhile must not start a second open.
void DLVLogic::reopenShownHandset(dirvex::IABProvider* provider, LONG devId) {
    // A close the pane asked for itself, or one during a device switch, must not open the handset
    // again.
    if (bOwnCloseRequest || bInsideSwitchDevice || reopening_.count(devId)) return;
    reopening_.insert(devId);
    // Erases the mark on every way out, exceptions included; a mark left behind would block all
    // later reopening of this device.
    const platform::ScopeExit release([this, devId] { reopening_.erase(devId); });
    const ABCommandResult result = server::openSynchronously(provider).result;
    if (result == CommandFinished) {
        DownloadDataFromProvider(provider);
    } else if (result == CommandFailed) {
        HideListView();
        // Results other than finished and failed leave the pane as it is.
        ShowStatusMessage(lp_->mstrDeviceNotAvailable);
    }
}

// The flag is raised for the whole reload and tested on entry, so a change event that arrives
// during the download does not start another one.
void DLVLogic::reloadPcStore(dirvex::IABProvider* changed) {
    if (mLogic->getCurrentDevIdx() == -1 || bInsideContentReload) return;
    const auto reloading = platform::raisedFor(bInsideContentReload);
    ComPtr<dirvex::IABProvider> current = mLogic->GetProviders()->item(mLogic->getCurrentDevIdx());
    // Compared by uid, since the event's provider and the one in the view logic's collection need
    // not be the same object.
    const bool shown = server::uid(changed) == server::uid(server::require(current));
    const ABProviderStates state = server::state(shown ? current.get() : changed);
    switch (reloadFor(shown, state)) {
    // Another store is only downloaded; the pane's list stays untouched. The shown one goes
    // through the view logic by its combo line, and its result is displayed.
    case ContentReload::DownloadOther: {
        const ABCommandResult result = server::downloadSynchronously(changed).result;
        trace("DeviceChangedCallback: other provider download result:" + std::to_string(result));
        break;
    }
    case ContentReload::DownloadShown: {
        const ABCommandResult result = mLogic->Download(static_cast<SHORT>(comboLine()));
        trace("DeviceChangedCallback: current provider download result:" + std::to_string(result));
        showDownloadResult(result);
        break;
    }
    case ContentReload::ShowNotAvailable:
        InvalidateDevice(lp_->mstrDeviceNotAvailable);
        break;
    case ContentReload::Nothing:
        break;
    }
}

}  // namespace pellion::lists
