// The two kinds of driver command: one that runs on the driver's own queue
// (the search for devices), and one that runs on the queue of a device.
#pragma once

#include <memory>

#include "core/Command.h"
#include "core/CommandProcessor.h"

namespace drv {

template <class DriverT>
class DriverCommand : public Command {
public:
    explicit DriverCommand(DriverT* driver) : driver_(driver) {}
    command_pattern::CommandProcessor* processor() override { return &driver_->queue(); }
    DriverT& driver() { return *driver_; }

private:
    DriverT* driver_;
};

template <class DriverT>
class DeviceCommand : public Command {
public:
    DeviceCommand(DriverT* driver, int deviceId) : driver_(driver), deviceId_(deviceId) {}

    // "Provider not exists" when the device is gone.
    command_pattern::CommandProcessor* processor() override { return &driver_->findDevice(deviceId_)->queue(); }

    auto device() { return driver_->findDevice(deviceId_); }
    DriverT& driver() { return *driver_; }
    int deviceId() const { return deviceId_; }

protected:
    // The device stays alive while start hands the command to its queue.
    std::shared_ptr<command_pattern::CommandProcessor> processorRef() override {
        auto device = driver_->findDevice(deviceId_);
        return std::shared_ptr<command_pattern::CommandProcessor>(device, &device->queue());
    }

private:
    DriverT* driver_;
    int deviceId_;
};

}  // namespace drv
