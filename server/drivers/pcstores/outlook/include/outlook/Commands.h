// The commands of the contacts folder, each run on the driver thread.
#pragma once

#include "core/DriverCommands.h"
#include "outlook/Driver.h"

namespace outlook {

// Makes the device on the first search that finds the folder; its state is settled by a refresh queued after it.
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

}  // namespace outlook
