// The driver of the WLAN handsets paired with this PC: one device per
// pairing, found on the network by its MAC address.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/Driver.h"
#include "phonesettings/PairingSettings.h"
#include "wlan/Device.h"

namespace wlan {

// The device-type key of this driver.
inline constexpr const char* kDeviceTypeWLAN = "DeviceWLAN";

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity = 1);
    ~Driver() override;

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;

    struct Paired {
        PairedDevice record;
        int deviceId = 0;
    };
    // By upper-case MAC; used by the search on the driver thread only.
    std::map<std::string, Paired>& paired() { return paired_; }

private:
    std::map<std::string, Paired> paired_;
};

}  // namespace wlan
