// Finds one device's handset by its MAC address and updates the device
// from the handset's description.
#pragma once

#include "comm/Abortable.h"
#include "comm/FindDevice.h"

namespace wlan {

class Driver;

class RefreshDeviceData : public comm::Abortable {
public:
    RefreshDeviceData(Driver& driver, int deviceId, comm::AbortableRegistry* registry);
    ~RefreshDeviceData() override;

    // Not found: the device is not available, CommandException 1119.
    // Found: a device that was searching or not available is Closed.
    void FindDeviceWrapper();

private:
    comm::FindDevice find_;
    Driver& driver_;
    int deviceId_;
    comm::AbortableRegistry* registry_;
};

}  // namespace wlan
