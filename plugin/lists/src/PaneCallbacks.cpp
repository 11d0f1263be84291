/*
 * Connects event and callback objects to a pane's DLVLogic, turning their calls into calls of its
 * member functions.
 */
#include "PaneCallbacks.h"

#include "control/SharedModules.h"
#include "lists/DLVLogic.h"

namespace pellion::lists {

platform::ComPtr<platform::EventSink> providersSink(DLVLogic& owner, platform::ComPtr<dirvex::IABProviders> source) {
    auto sink = platform::makeObject<platform::EventSink>(dirvex::DIID__IABProvidersEvents);
    sink->on(dirvex::dispid::Event_DevicesListChanged, 2,
             [&owner, source](const platform::EventSink::Arguments& arguments) {
                 // The event's two arguments arrive as the kind of change first, then the device
                 // id.
                 const auto change = static_cast<ABDevicesListChanges>(platform::Variant(*arguments[0]).toLong());
                 const LONG id = platform::Variant(*arguments[1]).toLong();
                 guarded({"DLVLogic", "Providers1Events_DevicesListChanged"},
                         [&] { owner.DeviceChangedCallback(source.get(), change, id); });
             });
    return sink;
}

PaneCallbacks::PaneCallbacks(DLVLogic& owner) : owner_(&owner) {
    const auto add = [this](const char16_t* name, DISPID id, void (DLVLogic::*member)()) {
        members_.add(name, id, [this, member](WORD, const std::vector<VARIANT*>&, VARIANT*) {
            // owner_ is read at each call, not when the member is added. While it is null the call
            // does nothing and still reports S_OK.
            if (owner_) (owner_->*member)();
            return S_OK;
        });
    };
    add(u"LoadProvidersFinished", 1, &DLVLogic::LoadProvidersFinished);
    add(u"LoadProvidersCanceled", 2, &DLVLogic::LoadProvidersCanceled);
    add(u"LoadABFolder", 3, &DLVLogic::LoadABFolder);
}

}  // namespace pellion::lists
