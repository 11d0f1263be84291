// The temporary store: one device, "temp_storage1", whose entries have the
// PC contact layout and live in an XML file of the user's data folder.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"

namespace temporary_storage {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

class Device
    : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand> {
public:
    static constexpr const char16_t* kName = u"temp_storage1";

    using CommandTable::CommandTable;

    std::shared_ptr<drv::Command> refreshState(int deviceId);

    // The name with ".xml": also the name of the store file.
    std::string uid() const override;
    // Registers the contact layout after the framework's start.
    void start() override;

    // What this process knows of the file on disk. Unreadable: it holds
    // entries that the last download could not read, which an upload would
    // replace with what was read, or nothing. Unchecked: nothing read or
    // written it yet (a fresh start), so an upload must look first.
    enum class StoreFileState { Unchecked, Whole, Unreadable };
    StoreFileState fileState() const { return fileState_.load(); }
    void setFileState(StoreFileState state) { fileState_.store(state); }

private:
    std::atomic<StoreFileState> fileState_{StoreFileState::Unchecked};
};

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;
};

}  // namespace temporary_storage
