/*
 * Brings the driver's devices in line with the pairing records: new records get a device, known
 * ones a new PIN, and both are refreshed, while devices without a record are removed. The commands
 * for a single refresh and for closing a connection are here too.
 */
#include <set>

#include "comm/TextConversion.h"
#include "platform/messages.h"
#include "wlan/CommandException.h"
#include "wlan/Commands.h"
#include "wlan/RefreshDeviceData.h"

using comm::AbortedException;
using comm::Utf8ToWide;

namespace wlan {
namespace {

// The refresh runs now, so that the device's state is current when the
// search ends; the worker later finds it done and drops it.
void refreshInline(Device& device) {
    auto refresh = device.refreshState();
    refresh->start(refresh, false);
    refresh->process();
}

}  // namespace

void GetDeviceListCommand::execute() {
    std::vector<PairedDevice> records;
    readPairedDevices(records);
    auto& paired = driver().paired();
    std::set<std::string> met;
    for (const auto& record : records) {
        // A repeated MAC ends the search midway: devices handled before it stay added, and the
        // removal below isn't reached.
        if (!met.insert(record.mac).second) throw CommandException("Mac address already exists", kErrorMacExists);
        if (isCanceling()) throw AbortedException("Search for handsets canceled");
        auto known = paired.find(record.mac);
        Driver::DevicePtr device;
        if (known == paired.end()) {
            const std::u16string name = record.friendlyName.empty() ? Utf8ToWide(record.mac) : record.friendlyName;
            const int id = driver().nextDeviceId();
            device = driver().addDevice(id, name);
            device->setPin(record.pin);
            // Has to be set before the refresh, which looks the handset up by this MAC.
            device->setMac(record.mac);
            paired[record.mac] = {record, id};
            device->start();
        } else {
            device = driver().findDevice(known->second.deviceId);
            device->setPin(record.pin);
        }
        refreshInline(*device);
    }
    // Reached only when every record has been handled, so a canceled search removes no device just
    // because its record had not been met yet.
    for (auto it = paired.begin(); it != paired.end();) {
        if (met.count(it->first)) {
            ++it;
            continue;
        }
        driver().findDevice(it->second.deviceId)->stop();
        driver().removeDevice(it->second.deviceId);
        it = paired.erase(it);
    }
}

void RefreshStateCommand::execute() {
    RefreshDeviceData refresh(driver(), deviceId(), &cancellation());
    // Checked once the refresh is registered: a cancel that came earlier is seen here, a later one
    // reaches it through the registry.
    if (!isCanceling()) refresh.FindDeviceWrapper();
}

void CloseCommand::execute() {
    device()->closeConnection();
    Sleep(1000);
}

}  // namespace wlan
