// The commands of a vCard store, each run on the driver thread.
#pragma once

#include "core/DriverCommands.h"
#include "vcardstore/Driver.h"

namespace vcardstore {

// Makes the device on the first search that finds the store; its state is
// settled at once or by a refresh queued after it, as the store's kind says.
class GetDeviceListCommand : public drv::DriverCommand<Driver> {
public:
    using drv::DriverCommand<Driver>::DriverCommand;
    void execute() override;
};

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

class DownloadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

class UploadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

}  // namespace vcardstore
