#include "vcardstore/Driver.h"

#include "core/CommandTableMembers.h"
#include "vcardstore/Commands.h"
#include "vcardstore/StoreObjects.h"

using comm::Mutex;

// The device's command table, with its command classes complete here.
template class drv::CommandTable<drv::Device<vcardstore::Driver>, vcardstore::DownloadCommand,
                                 vcardstore::UploadCommand, vcardstore::OpenCommand, vcardstore::CloseCommand>;

namespace vcardstore {

std::shared_ptr<drv::Command> Device::refreshState(int deviceId) {
    return std::make_shared<RefreshStateCommand>(&driver(), deviceId);
}

std::string Device::uid() const { return driver().kind().deviceUid; }

// The queue first, so that no command of the device touches the watch
// while it goes.
void Device::stop() {
    drv::Device<Driver>::stop();
    if (auto objects = driver().objects()) objects->detachDeviceSink();
}

void Device::onSomethingChanged() { notifyEntriesChanged(EntryChanged, 0); }

Driver::~Driver() {
    // The devices go with the base; no notice may reach them meanwhile.
    if (auto objects = this->objects()) objects->detachDeviceSink();
}

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

std::shared_ptr<StoreObjects> Driver::objects() {
    Mutex::scoped_lock lock(objectsLock_);
    return objects_;
}

void Driver::setObjects(std::shared_ptr<StoreObjects> objects) {
    Mutex::scoped_lock lock(objectsLock_);
    objects_ = std::move(objects);
}

}  // namespace vcardstore
