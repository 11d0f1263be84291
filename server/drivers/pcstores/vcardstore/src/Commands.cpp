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

}  // namespace

void GetDeviceListCommand::execute() {
    const StoreKind& kind = driver().kind();
    std::vector<int> ids;
    driver().idents(ids);
    Driver::DevicePtr device;
    if (ids.empty()) {
        // The next search looks again.
        if (kind.installed && !kind.installed()) return;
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
    if (state != ProviderSearching && state != ProviderNotAvail) return;
    auto objects = driver().objects();
    if (objects && objects->open()) {
        if (kind.settleWait.count() > 0) {
            ScopedAbortable wait(&cancellation());
            wait.sleep(static_cast<int>(kind.settleWait.count()));
        }
        objects->attachDeviceSink(device.get());
        device->setState(ProviderClosed);
    } else {
        device->setState(ProviderNotAvail);
    }
}

void OpenCommand::execute() { pcstores::openStore(*device(), commandsOf(driver().kind())); }

void CloseCommand::execute() { pcstores::closeStore(*device()); }

void DownloadCommand::execute() {
    const StoreKind& kind = driver().kind();
    auto device = this->device();
    pcstores::requireOpened(*device, commandsOf(kind));
    auto objects = objectsOf(driver());
    if (!transfers(kind, *objects)) return;
    // Joined before the look at the cancel, so that no cancel falls between.
    pcstores::CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        objects->ReadContent(*device, *this);
        objects->ReadAllContacts(*device, *this);
    } catch (const ContactReadException& e) {
        throw CommandException(e.what(), kind.readErrorCode);
    }
}

void UploadCommand::execute() {
    const StoreKind& kind = driver().kind();
    auto device = this->device();
    pcstores::requireOpened(*device, commandsOf(kind));
    auto objects = objectsOf(driver());
    if (!transfers(kind, *objects)) return;
    pcstores::CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        objects->SaveAllContacts(*device, *this);
    } catch (const ContactSaveException& e) {
        throw CommandException(e.what(), kind.saveErrorCode);
    }
}

}  // namespace vcardstore
