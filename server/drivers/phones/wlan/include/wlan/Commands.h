// The commands of the WLAN driver and its devices. Each runs on the driver
// thread and fails with a wlan::CommandException code.
#pragma once

#include "core/DriverCommands.h"
#include "wlan/Driver.h"

namespace wlan {

// The search: one device per paired handset, each refreshed at once.
class GetDeviceListCommand : public drv::DriverCommand<Driver> {
public:
    using drv::DriverCommand<Driver>::DriverCommand;
    void execute() override;
};

// Finds the handset by its MAC address.
class RefreshStateCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

// Starts the phone-book service, connects, logs on with the PIN, and reads
// the statistic that gives the device its schema.
class OpenCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

class CloseCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

// Replaces the store by every entry of the handset.
class DownloadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

// Deletes, changes and adds on the handset what changed in the store.
class UploadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;

private:
    struct Run;
    void deleteEntries(Run& run);
    void writeChanged(Run& run);
    void writeNew(Run& run);
    void step(Run& run);
};

}  // namespace wlan
