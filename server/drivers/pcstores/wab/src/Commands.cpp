/*
 * Runs the address book's commands against one device and one shared access object. The device
 * search makes both and then runs a state refresh, which opens the file and moves the device to
 * closed; only then can open, download and upload follow. Transfers check that the store is opened
 * and turn read and save exceptions into command errors with the address book's codes.
 */
#include "wab/Commands.h"

#include "pcstores/StoreCommands.h"
#include "contactstores/contact_stores.h"
#include "wab/CommandException.h"
#include "wab/WABObjects.h"

using comm::Abortable;
using comm::AbortableGroup;
using comm::ScopedAbortable;

namespace wab {
namespace {

constexpr pcstores::StoreKind<CommandException> kStore{"WAB", PCContactStore::WAB, kErrorNotAvailable,
                                                     kErrorNotOpened};

// Throws 1312 while the driver holds no access object, as before the first device search. The
// returned shared pointer keeps the object alive while a command uses it.
std::shared_ptr<llwab::WABObjects> objectsOf(Driver& driver) {
    auto objects = driver.objects();
    if (!objects) throw CommandException("WAB not available", kErrorNotAvailable);
    return objects;
}

}  // namespace

void GetDeviceListCommand::execute() {
    std::vector<int> ids;
    driver().idents(ids);
    Driver::DevicePtr device;
    if (ids.empty()) {
        // Only the first search makes the objects and the device; later ones reuse the first
        // device found, so its state and entries survive.
        driver().setObjects(std::make_shared<llwab::WABObjects>(pcstores::addressBookPath()));
        device = driver().addDevice(driver().nextDeviceId(), Device::kName);
        device->start();
    } else {
        device = driver().findDevice(ids.front());
    }
    if (isCanceling()) return;
    // Settled before the search ends.
    auto refresh = device->refreshState(device->id());
    refresh->start(refresh, false);
    refresh->process();
}

void RefreshStateCommand::execute() {
    auto device = this->device();
    if (isCanceling()) return;
    const ABProviderStates state = device->state();
    // A device that is already closed, opened or busy is left alone; only one still searching or
    // not available is tried again.
    if (state != ProviderSearching && state != ProviderNotAvail) return;
    auto objects = objectsOf(driver());
    if (objects->open()) {
        {
            ScopedAbortable wait(&cancellation());
            wait.sleep(2);
        }
        // The sink is attached before the state changes, so that a device reported as closed
        // already hears of changes to the file.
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
    if (isCanceling()) return;
    auto objects = objectsOf(driver());
    pcstores::CancellationMember member(*this, *objects);
    try {
        // The order matters: the first call makes the entries, the second fills them from the
        // document the first one loaded.
        objects->ReadContent(*device, *this);
        objects->ReadAllContacts(*device, *this);
    } catch (const WABContactReadException& e) {
        throw CommandException(e.what(), kErrorRead);
    }
}

void UploadCommand::execute() {
    auto device = this->device();
    pcstores::requireOpened(*device, kStore);
    auto objects = objectsOf(driver());
    pcstores::CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        // One failed contact ends in 1310 too, although the other contacts may already be in the
        // file by then.
        objects->SaveAllContacts(*device, *this);
    } catch (const WABContactSaveException& e) {
        throw CommandException(e.what(), kErrorSave);
    }
}

}  // namespace wab
