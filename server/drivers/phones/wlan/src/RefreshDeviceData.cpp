/*
 * Looks a handset up by its MAC and hands the record found to the device. A failed lookup marks
 * the device as not available and throws, so a caller that gets past it works with a fresh record.
 */
#include "wlan/RefreshDeviceData.h"

#include "phonesettings/PairingSettings.h"
#include "wlan/CommandException.h"
#include "wlan/Driver.h"

using comm::AbortableRegistry;
using comm::DeviceRecord;

namespace wlan {

RefreshDeviceData::RefreshDeviceData(Driver& driver, int deviceId, AbortableRegistry* registry)
    : find_(1, 2), driver_(driver), deviceId_(deviceId), registry_(registry) {
    if (registry_) registry_->add(this);
}

RefreshDeviceData::~RefreshDeviceData() {
    if (registry_) registry_->remove(this);
}

void RefreshDeviceData::FindDeviceWrapper() {
    checkAborted("FindDeviceWrapper aborted");
    auto device = driver_.findDevice(deviceId_);
    const std::string mac = device->mac();
    DeviceRecord record;
    if (find_.find(mac, record) == 1) {
        device->setState(ProviderNotAvail);
        throw CommandException("Device not found by MAC:" + mac, kErrorDeviceNotFound);
    }
    if (device->name() != record.friendlyName) writeFriendlyNames({{mac, "", record.friendlyName}});
    device->found(record);
    const auto state = device->state();
    // Only a device that was being searched for or was unavailable becomes closed; one in
    // ProviderOpened keeps its state, so a refresh doesn't disturb a live connection.
    if (state == ProviderSearching || state == ProviderNotAvail) device->setState(ProviderClosed);
}

}  // namespace wlan
