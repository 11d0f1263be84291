/*
 * Carries out the commands that find, open, read and write the contacts folder. Listing devices
 * creates the access object and the one device on first use, then starts a refresh, which connects
 * the object and sets the device to closed or not available. Opening and closing go to the shared
 * pcstores helpers. Download and upload need an opened device and turn the read and save
 * exceptions into CommandExceptions with this driver's codes.
 */
#include "outlook/Commands.h"

#include "outlook/CommandException.h"
#include "outlook/OutlookObjects.h"
#include "pcstores/StoreCommands.h"
#include "contactstores/contact_stores.h"

using comm::Abortable;
using comm::AbortableGroup;

namespace outlook {
namespace {

constexpr pcstores::StoreKind<CommandException> kStore{"Outlook", PCContactStore::Outlook, kErrorNotAvailable,
                                                     kErrorNotOpened};

}  // namespace

void GetDeviceListCommand::execute() {
    std::vector<int> ids;
    driver().idents(ids);
    Driver::DevicePtr device;
    if (!ids.empty()) {
        device = driver().findDevice(ids.front());
        if (isCanceling()) return;
    } else {
        if (!isOutlookInstalled()) return;
        // The objects are set before the refresh is started, because RefreshStateCommand fetches
        // them from the driver and reports the device as not available without them.
        driver().setObjects(std::make_shared<lloutlook::OutlookObjects>(pcstores::contactsFolderPath()));
        device = driver().addDevice(driver().nextDeviceId(), Device::kName);
        device->start();
        if (isCanceling()) return;
    }
    auto refresh = device->refreshState(device->id());
    refresh->start(refresh, false);
}

void RefreshStateCommand::execute() {
    auto device = this->device();
    const ABProviderStates state = device->state();
    // In any other state the device is left alone, so listing the devices again does not reset one
    // that is already in use.
    if (state != ProviderSearching && state != ProviderNotAvail) return;
    auto objects = driver().objects();
    if (objects && objects->connectOutlook()) {
        objects->attachDeviceSink(device.get());
        device->setState(ProviderClosed);
    } else {
        device->setState(ProviderNotAvail);
    }
}

void OpenCommand::execute() { pcstores::openStore(*device(), kStore); }

void CloseCommand::execute() { pcstores::closeStore(*device()); }

void DownloadCommand::execute() {
    auto device = this->device();
    pcstores::requireOpened(*device, kStore);
    auto objects = driver().objects();
    if (!objects) return;
    pcstores::CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        objects->ReadAllContacts(*device, *this);
    } catch (const ContactReadException& e) {
        throw CommandException(e.what(), kErrorRead);
    }
}

void UploadCommand::execute() {
    auto device = this->device();
    pcstores::requireOpened(*device, kStore);
    auto objects = driver().objects();
    // Without an access object there is nothing to save to, and the command ends without an error.
    if (!objects) return;
    pcstores::CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        objects->SaveAllContacts(*device, *this);
    } catch (const ContactSaveException& e) {
        throw CommandException(e.what(), kErrorSave);
    }
}

}  // namespace outlook
