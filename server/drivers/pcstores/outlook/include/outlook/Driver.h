// The contacts folder: one device, "OUTLOOK", whose entries are the
// contacts of the folder, one vCard file each.
#pragma once

#include <memory>
#include <string>

#include "comm/ThreadPrimitives.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"

namespace lloutlook {
class OutlookObjects;
}

namespace outlook {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

class DeviceSink {
public:
    virtual void onSomethingChanged() = 0;
    virtual ~DeviceSink() = default;
};

class Device : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand>,
               public DeviceSink {
public:
    static constexpr const char16_t* kName = u"OUTLOOK";
    static constexpr const char* kUid = "6B849A5A-41D1-4527-AEBB-EEA2A0631059";

    using CommandTable::CommandTable;

    std::shared_ptr<drv::Command> refreshState(int deviceId);

    std::string uid() const override { return kUid; }
    // Detaches the change notices before the device can go.
    void stop() override;

    void onSomethingChanged() override;
};

// Whether the contacts folder is there to be offered.
bool isOutlookInstalled();

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}
    ~Driver() override;

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;

    std::shared_ptr<lloutlook::OutlookObjects> objects();
    void setObjects(std::shared_ptr<lloutlook::OutlookObjects> objects);

private:
    comm::Mutex objectsLock_;
    std::shared_ptr<lloutlook::OutlookObjects> objects_;
};

}  // namespace outlook
