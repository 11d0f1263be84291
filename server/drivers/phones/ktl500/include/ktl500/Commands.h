// The commands of the KTL 500 driver, each run on the driver thread.
#pragma once

#include "core/DriverCommands.h"
#include "ktl500/Driver.h"

namespace ktl500 {

// Follows the pairing value: makes the device for a new port, replaces it
// when the port changes, removes it when the port is emptied.
class GetDeviceListCommand : public drv::DriverCommand<Driver> {
public:
    using drv::DriverCommand<Driver>::DriverCommand;
    void execute() override;
};

// Probes the port and the phone's adapter while the device is not open.
class RefreshStateCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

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

// Replaces the store's entries by the phone's, numbered in the order the
// phone sends them.
class DownloadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

// Writes new and changed entries and deletes removed ones on the phone,
// one at a time, each taken into the store as soon as the phone took it.
class UploadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;

private:
    struct Failures;
    // Each ends early (false) when the command is being canceled.
    bool writeEntries(Device& device, Failures& failures);
    bool deleteEntries(Device& device, Failures& failures);
};

}  // namespace ktl500
