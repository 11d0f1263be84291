// What the model and the server see of every driver and device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ABSinks.h"
#include "dirvex/ABTypes.h"
#include "core/Command.h"
#include "core/DataStore.h"

namespace abstract {

class Device {
public:
    // Each gives a new command of that kind for the device with the id.
    virtual std::shared_ptr<drv::Command> download(int deviceId) = 0;
    virtual std::shared_ptr<drv::Command> upload(int deviceId) = 0;
    virtual std::shared_ptr<drv::Command> open(int deviceId) = 0;
    virtual std::shared_ptr<drv::Command> close(int deviceId) = 0;
    virtual DS::DataStore& data() = 0;
    virtual std::u16string name() const = 0;
    virtual std::string uid() const = 0;
    virtual ABProviderStates state() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void addSink(AB::ProviderSink* sink) = 0;
    virtual void removeSink(AB::ProviderSink* sink) = 0;
    virtual ~Device() = default;
};

class Driver {
public:
    virtual std::shared_ptr<drv::Command> getDeviceListCommand() = 0;
    // Shared, so that a caller's device outlives its removal by the driver.
    virtual std::shared_ptr<Device> getDevice(int deviceId) = 0;
    virtual void idents(std::vector<int>& ids) const = 0;
    virtual bool hasDevice(int deviceId) const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void addSink(AB::ProvidersSink* sink) = 0;
    virtual void removeSink(AB::ProvidersSink* sink) = 0;
    virtual ~Driver() = default;
};

}  // namespace abstract
