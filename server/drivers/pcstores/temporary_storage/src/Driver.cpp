/*
 * Creates the temporary store's device and its search and refresh commands, and gives the device's
 * data store the contact layout that reading and writing take their fields from.
 */
#include "temporary_storage/Driver.h"

#include "comm/TextConversion.h"
#include "core/CommandTableMembers.h"
#include "pcstores/ContactSchema.h"
#include "temporary_storage/Commands.h"

using comm::toAnsiString;

// The device's command table, with its command classes complete here.
template class drv::CommandTable<drv::Device<temporary_storage::Driver>, temporary_storage::DownloadCommand,
                                 temporary_storage::UploadCommand, temporary_storage::OpenCommand,
                                 temporary_storage::CloseCommand>;

namespace temporary_storage {

std::shared_ptr<drv::Command> Device::refreshState(int deviceId) {
    return std::make_shared<RefreshStateCommand>(&driver(), deviceId);
}

// For the name "temp_storage1" this gives "temp_storage1.xml"; a changed name would make the
// commands look for a different file.
std::string Device::uid() const { return toAnsiString(name()) + ".xml"; }

void Device::start() {
    // The base start runs first; the layout has to be registered before a download or upload asks
    // the schema for its fields.
    drv::Device<Driver>::start();
    PCContactSchema::registerIn(data(), PCContactStore::TemporaryStore);
}

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

}  // namespace temporary_storage
