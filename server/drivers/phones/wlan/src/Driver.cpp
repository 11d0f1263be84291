#include "wlan/Driver.h"

#include "wlan/Commands.h"

namespace wlan {

Driver::Driver(int capacity) : drv::Driver<Device>(capacity) {}

// The devices go while this driver's part is still whole.
Driver::~Driver() { stop(); }

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

}  // namespace wlan
