/*
 * Hands out the commands that do the phone's work and keeps what they share on the device: two
 * paths behind one mutex and the column list. The path getters return copies, so a caller never
 * holds a reference into a string that another thread is replacing.
 */
#include "ktl410/Driver.h"

#include "core/CommandTableMembers.h"
#include "ktl410/Commands.h"

using comm::Mutex;

// The device's command table, with its command classes complete here.
template class drv::CommandTable<drv::Device<ktl::Driver>, ktl::DownloadCommand, ktl::UploadCommand,
                                 ktl::OpenCommand, ktl::CloseCommand>;

namespace ktl {

std::shared_ptr<drv::Command> Device::refreshState() { return std::make_shared<RefreshStateCommand>(&driver(), id()); }

// The paired path doubles as the device's identity, so setPairedPath() changes what this returns.
std::string Device::uid() const {
    Mutex::scoped_lock lock(pathLock_);
    return pairedPath_;
}

void Device::start() {
    drv::Device<Driver>::start();
    // Every start puts the default columns back, replacing whatever list an earlier run left.
    columns_ = defaultColumns();
}

void Device::setPairedPath(const std::string& path) {
    Mutex::scoped_lock lock(pathLock_);
    pairedPath_ = path;
}

std::optional<std::string> Device::currentPath() const {
    Mutex::scoped_lock lock(pathLock_);
    return currentPath_;
}

void Device::setCurrentPath(const std::string& path) {
    Mutex::scoped_lock lock(pathLock_);
    currentPath_ = path;
}

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

}  // namespace ktl
