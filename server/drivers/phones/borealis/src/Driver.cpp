/*
 * Makes the devices and commands the driver works with, and gives each thread that runs its hooks
 * a COM apartment of its own. A device's number doubles as its unique id.
 */
#include "borealis/Driver.h"

#include "borealis/Commands.h"
#include "borealis/PhoneBookXml.h"
#include "core/CommandTableMembers.h"

using comm::Mutex;

// The device's command table, with its command classes complete here.
template class drv::CommandTable<drv::Device<borealis::Driver>, borealis::DownloadCommand, borealis::UploadCommand,
                                 borealis::OpenCommand, borealis::CloseCommand>;

namespace borealis {

std::shared_ptr<drv::Command> Device::refreshState() { return std::make_shared<RefreshStateCommand>(&driver(), id()); }

// Returns a copy taken under the lock, so a later setNumber cannot change it in the caller's
// hands.
std::string Device::uid() const {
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

// The connection's COM references go first: they must not be released after CoUninitialize has
// closed the apartment.
void Driver::threadExit() {
    connection_.releaseAll();
    CoUninitialize();
}

}  // namespace borealis
