#include "outlook/Commands.h"

#include "outlook/CommandException.h"
#include "outlook/OutlookObjects.h"
#include "pcstores/ContactSchema.h"
#include "platform/contact_stores.h"

using comm::Abortable;
using comm::AbortableGroup;

namespace outlook {
namespace {

// The access object aborts with the command while it runs.
class CancellationMember {
public:
    CancellationMember(drv::Command& command, Abortable& member) : group_(command.cancellation()), member_(member) {
        member_.reset();
        group_.add(&member_);
    }
    ~CancellationMember() { group_.remove(&member_); }
    CancellationMember(const CancellationMember&) = delete;
    CancellationMember& operator=(const CancellationMember&) = delete;

private:
    AbortableGroup& group_;
    Abortable& member_;
};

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
        driver().setObjects(std::make_shared<lloutlook::OutlookObjects>(platform::contactsFolderPath()));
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
    if (state != ProviderSearching && state != ProviderNotAvail) return;
    auto objects = driver().objects();
    if (objects && objects->connectOutlook()) {
        objects->attachDeviceSink(device.get());
        device->setState(ProviderClosed);
    } else {
        device->setState(ProviderNotAvail);
    }
}

void OpenCommand::execute() {
    auto device = this->device();
    if (device->state() == ProviderNotAvail) throw CommandException("Outlook not available", kErrorNotAvailable);
    if (device->state() == ProviderOpened) device->setState(ProviderClosed);
    device->data() = DS::DataStore();
    PCContactSchema::registerIn(device->data(), PCContactStore::Outlook);
    device->setState(ProviderOpened);
}

void CloseCommand::execute() {
    auto device = this->device();
    if (device->state() == ProviderOpened) device->setState(ProviderClosed);
}

void DownloadCommand::execute() {
    auto device = this->device();
    if (device->state() != ProviderOpened) throw CommandException("Outlook not opened", kErrorNotOpened);
    auto objects = driver().objects();
    if (!objects) return;
    CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        objects->ReadAllContacts(*device, *this);
    } catch (const ContactReadException& e) {
        throw CommandException(e.what(), kErrorRead);
    }
}

void UploadCommand::execute() {
    auto device = this->device();
    if (device->state() != ProviderOpened) throw CommandException("Outlook not opened", kErrorNotOpened);
    auto objects = driver().objects();
    if (!objects) return;
    CancellationMember member(*this, *objects);
    if (isCanceling()) return;
    try {
        objects->SaveAllContacts(*device, *this);
    } catch (const ContactSaveException& e) {
        throw CommandException(e.what(), kErrorSave);
    }
}

}  // namespace outlook
