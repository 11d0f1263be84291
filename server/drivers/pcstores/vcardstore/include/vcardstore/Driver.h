// A vCard store: one device whose entries are the store's contacts. The
// address book and the contacts folder are this driver, each with its kind.
#pragma once

#include <memory>
#include <string>

#include "comm/ThreadPrimitives.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"
#include "vcardstore/StoreKind.h"

namespace vcardstore {

class Driver;
class StoreObjects;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

// Where the store reports a change that another program made.
class DeviceSink {
public:
    virtual void onSomethingChanged() = 0;
    virtual ~DeviceSink() = default;
};

class Device : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand>,
               public DeviceSink {
public:
    using CommandTable::CommandTable;

    std::shared_ptr<drv::Command> refreshState(int deviceId);

    std::string uid() const override;
    // Detaches the change notices before the device can go.
    void stop() override;

    void onSomethingChanged() override;
};

class Driver : public drv::Driver<Device> {
public:
    Driver(int capacity, const StoreKind& kind) : drv::Driver<Device>(capacity), kind_(kind) {}
    ~Driver() override;

    const StoreKind& kind() const { return kind_; }

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;

    // Made by the first search for devices, on the driver thread; read by
    // the device's stop on another.
    std::shared_ptr<StoreObjects> objects();
    void setObjects(std::shared_ptr<StoreObjects> objects);

private:
    const StoreKind& kind_;
    comm::Mutex objectsLock_;
    std::shared_ptr<StoreObjects> objects_;
};

}  // namespace vcardstore
