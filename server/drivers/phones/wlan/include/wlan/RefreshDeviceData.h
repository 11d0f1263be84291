// Finds one device's handset by its MAC address and updates the device
// from the handset's description.
#pragma once

#include "comm/Abortable.h"
#include "comm/FindDevice.h"

namespace wlan {

class Driver;

class RefreshDeviceData : public Abortable {
public:
    RefreshDeviceData(Driver& driver, int deviceId, AbortableRegistry* registry);
    ~RefreshDeviceData() override;

    // Not found: the device is not available, CommandException 1119.
    // Found: a device that was searching or not available is Closed.
    void FindDeviceWrapper();

private:
    FindDevice find_;
    Driver& driver_;
    int deviceId_;
    AbortableRegistry* registry_;
};

}  // namespace wlan
