#include "borealis/Driver.h"

#include "borealis/Commands.h"
#include "borealis/PhoneBookXml.h"

namespace borealis {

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
std::shared_ptr<drv::Command> Device::refreshState() { return std::make_shared<RefreshStateCommand>(&driver(), id()); }

std::string Device::uid() {
    Mutex::scoped_lock lock(numberLock_);
    return number_;
}

void Device::setNumber(const std::string& number) {
    Mutex::scoped_lock lock(numberLock_);
    number_ = number;
}

void Device::start() {
    drv::Device<Driver>::start();
    registerBorealisSchema(data());
}

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

void Driver::threadInit() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void Driver::threadExit() {
    connection_.releaseAll();
    CoUninitialize();
}

}  // namespace borealis
