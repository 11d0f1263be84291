// What the commands of the PC stores' drivers share: the open and close of
// a store's one device, the check that it is open before a transfer, and
// the access object that aborts with a running command. A store differs only
// in its name, the variant of the contact schema and its error codes.
#pragma once

#include <string>
#include <string_view>

#include "comm/Abortable.h"
#include "core/Command.h"
#include "core/DataStore.h"
#include "dirvex/ABTypes.h"
#include "pcstores/ContactSchema.h"

namespace pcstores {

// One store as its commands name it: the name begins the texts of their
// failures ("WAB not available"), which carry the driver's own exception
// class and codes.
template <class CommandExceptionT>
struct StoreKind {
    std::string_view name;
    PCContactStore schema;
    int notAvailableCode;
    int notOpenedCode;

    [[noreturn]] void fail(std::string_view what, int code) const {
        throw CommandExceptionT(std::string(name).append(what), code);
    }
};

// Lays the store's schema out in a new, empty data store and opens the
// device; an open device is closed first, so that its listeners see the
// store open anew.
template <class DeviceT, class CommandExceptionT>
void openStore(DeviceT& device, const StoreKind<CommandExceptionT>& store) {
    if (device.state() == ProviderNotAvail) store.fail(" not available", store.notAvailableCode);
    if (device.state() == ProviderOpened) device.setState(ProviderClosed);
    device.data() = DS::DataStore();
    PCContactSchema::registerIn(device.data(), store.schema);
    device.setState(ProviderOpened);
}

// The entries stay in the data store; a device that is not open stays as it
// is.
template <class DeviceT>
void closeStore(DeviceT& device) {
    if (device.state() == ProviderOpened) device.setState(ProviderClosed);
}

// A download or upload needs the device open.
template <class DeviceT, class CommandExceptionT>
void requireOpened(DeviceT& device, const StoreKind<CommandExceptionT>& store) {
    if (device.state() != ProviderOpened) store.fail(" not opened", store.notOpenedCode);
}

// The access object aborts with the command while this lives.
class CancellationMember {
public:
    CancellationMember(drv::Command& command, comm::Abortable& member);
    ~CancellationMember();
    CancellationMember(const CancellationMember&) = delete;
    CancellationMember& operator=(const CancellationMember&) = delete;

private:
    comm::AbortableGroup& group_;
    comm::Abortable& member_;
};

}  // namespace pcstores
