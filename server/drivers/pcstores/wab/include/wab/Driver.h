// The address book: one device, "WAB", whose entries are the contacts of
// the address-book file.
#pragma once

#include <memory>
#include <string>

#include "comm/ThreadPrimitives.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"

namespace llwab {
class WABObjects;
}

namespace wab {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

// Where the address book reports a change that another program made.
class DeviceSink {
public:
    virtual void onSomethingChanged() = 0;
    virtual ~DeviceSink() = default;
};

class Device : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand>,
               public DeviceSink {
public:
    static constexpr const char16_t* kName = u"WAB";
    static constexpr const char* kUid = "758B92BA-7247-425b-BCCE-5447E0F5D041";

    using CommandTable::CommandTable;

    std::shared_ptr<drv::Command> refreshState(int deviceId);

    std::string uid() const override { return kUid; }
    // Detaches the change notices before the device can go.
    void stop() override;

    void onSomethingChanged() override;
};

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}
    ~Driver() override;

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;

    // Made by the first search for devices, on the driver thread; read by
    // the device's stop on another.
    std::shared_ptr<llwab::WABObjects> objects();
    void setObjects(std::shared_ptr<llwab::WABObjects> objects);

private:
    comm::Mutex objectsLock_;
    std::shared_ptr<llwab::WABObjects> objects_;
};

}  // namespace wab
