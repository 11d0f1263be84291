/*
 * Runs the store's commands: the search makes the access object and the device, a refresh opens
 * the store and settles the device's state, and transfers move contacts between files and data
 * store. The access object is shared through the driver, so the refresh and the transfers find the
 * one the search made. Texts and codes of failures come from the driver's kind.
 */
#include "vcardstore/Commands.h"

#include "comm/Abortable.h"
#include "pcstores/StoreCommands.h"
#include "vcardstore/CommandException.h"
#include "vcardstore/StoreObjects.h"

using comm::ScopedAbortable;

namespace vcardstore {
namespace {

pcstores::StoreKind<CommandException> commandsOf(const StoreKind& kind) {
    return {kind.name, kind.schema, kind.notAvailableCode, kind.notOpenedCode};
}

std::shared_ptr<StoreObjects> objectsOf(Driver& driver) {
    auto objects = driver.objects();
    if (!objects) commandsOf(driver.kind()).fail(" not available", driver.kind().notAvailableCode);
    return objects;
}

// Whether a transfer has a store to work on.
bool transfers(const StoreKind& kind, const StoreObjects& objects) {
    return kind.beforeConnected == BeforeConnected::Transfers || objects.isOpen();
}

// A download or upload: on the open device, with the access object aborting
// with the command (joined before the look at the cancel, so that no cancel
// falls between), its failure turned into the store's code.
template <class Failure, class Work>
void transfer(drv::DeviceCommand<Driver>& command, int failureCode, Work work) {
    const StoreKind& kind = command.driver().kind();
    auto device = command.device();
    pcstores::requireOpened(*device, commandsOf(kind));
    auto objects = objectsOf(command.driver());
    // A kind that does nothing before it was connected ends the command here without an error, and
    // the data store keeps its entries.
    if (!transfers(kind, *objects)) return;
    pcstores::CancellationMember member(command, *objects);
    if (command.isCanceling()) return;
    try {
        // Only the named failure gets the store's code. Other exceptions, such as one that reports
        // a cancel, pass through as they are.
        work(*objects, *device);
    } catch (const Failure& e) {
        throw CommandException(e.what(), failureCode);
    }
}

}  // namespace

void GetDeviceListCommand::execute() {
    const StoreKind& kind = driver().kind();
    std::vector<int> ids;
    driver().idents(ids);
    Driver::DevicePtr device;
    if (ids.empty()) {
        // The next search looks again.
        if (kind.installed && !kind.installed()) return;
        // The access object is set before the device is added and started, because the device's
        // refresh and stop both look it up in the driver. It is made only while the driver has no
        // device, so later searches keep the same object and its watch.
        driver().setObjects(std::make_shared<StoreObjects>(kind, kind.location()));
        device = driver().addDevice(driver().nextDeviceId(), kind.deviceName);
        device->start();
    } else {
        device = driver().findDevice(ids.front());
    }
    if (isCanceling()) return;
    auto refresh = device->refreshState(device->id());
    refresh->start(refresh, false);
    if (kind.settling == Settling::AtOnce) refresh->process();
}

void RefreshStateCommand::execute() {
    const StoreKind& kind = driver().kind();
    auto device = this->device();
    if (isCanceling()) return;
    const ABProviderStates state = device->state();
    // Only a device still searching or not available is settled. A repeated search also starts a
    // refresh, and without this check it would set an opened device back to closed.
    if (state != ProviderSearching && state != ProviderNotAvail) return;
    auto objects = driver().objects();
    if (objects && objects->open()) {
        if (kind.settleWait.count() > 0) {
            ScopedAbortable wait(&cancellation());
            wait.sleep(static_cast<int>(kind.settleWait.count()));
        }
        // The sink is attached after the wait, so a change notice that arrives during the wait
        // finds no target and is dropped.
        objects->attachDeviceSink(device.get());
        device->setState(ProviderClosed);
    } else {
        device->setState(ProviderNotAvail);
    }
}

void OpenCommand::execute() { pcstores::openStore(*device(), commandsOf(driver().kind())); }

void CloseCommand::execute() { pcstores::closeStore(*device()); }

void DownloadCommand::execute() {
    transfer<ContactReadException>(*this, driver().kind().readErrorCode, [this](StoreObjects& objects, Device& device) {
        // The order is fixed: ReadContent leaves the loaded files, and for some kinds the made
        // entries, that ReadAllContacts fills from and then clears.
        objects.ReadContent(device, *this);
        objects.ReadAllContacts(device, *this);
    });
}

void UploadCommand::execute() {
    transfer<ContactSaveException>(*this, driver().kind().saveErrorCode, [this](StoreObjects& objects, Device& device) {
        objects.SaveAllContacts(device, *this);
    });
}

}  // namespace vcardstore
