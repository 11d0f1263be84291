#include "temporary_storage/Driver.h"

#include "comm/TextConversion.h"
#include "pcstores/ContactSchema.h"
#include "temporary_storage/Commands.h"

namespace temporary_storage {

std::shared_ptr<drv::Command> Device::download(int deviceId) {
    return std::make_shared<DownloadCommand>(&driver(), deviceId);
}
std::shared_ptr<drv::Command> Device::upload(int deviceId) {
    return std::make_shared<UploadCommand>(&driver(), deviceId);
}
std::shared_ptr<drv::Command> Device::open(int deviceId) { return std::make_shared<OpenCommand>(&driver(), deviceId); }
std::shared_ptr<drv::Command> Device::close(int deviceId) {
    return std::make_shared<CloseCommand>(&driver(), deviceId);
}
std::shared_ptr<drv::Command> Device::refreshState(int deviceId) {
    return std::make_shared<RefreshStateCommand>(&driver(), deviceId);
}

std::string Device::uid() { return toAnsiString(name()) + ".xml"; }

void Device::start() {
    drv::Device<Driver>::start();
    PCContactSchema::registerIn(data(), PCContactStore::TemporaryStore);
}

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

}  // namespace temporary_storage
