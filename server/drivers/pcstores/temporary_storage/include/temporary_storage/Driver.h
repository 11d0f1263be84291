// The temporary store: one device, "temp_storage1", whose entries have the
// PC contact layout and live in an XML file of the user's data folder.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/Device.h"
#include "core/Driver.h"

namespace temporary_storage {

class Driver;

class Device : public drv::Device<Driver> {
public:
    static constexpr const char16_t* kName = u"temp_storage1";

    using drv::Device<Driver>::Device;

    std::shared_ptr<drv::Command> download(int deviceId) override;
    std::shared_ptr<drv::Command> upload(int deviceId) override;
    std::shared_ptr<drv::Command> open(int deviceId) override;
    std::shared_ptr<drv::Command> close(int deviceId) override;
    std::shared_ptr<drv::Command> refreshState(int deviceId);

    // The name with ".xml": also the name of the store file.
    std::string uid() override;
    // Registers the contact layout after the framework's start.
    void start() override;

    // Set while the file on disk holds entries that the last download could
    // not read: an upload would replace them with what was read, or nothing.
    bool fileUnreadable() const { return fileUnreadable_.load(); }
    void setFileUnreadable(bool unreadable) { fileUnreadable_.store(unreadable); }

private:
    std::atomic<bool> fileUnreadable_{false};
};

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;
};

}  // namespace temporary_storage
