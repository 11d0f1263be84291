// The KTL 410/420 driver: at most one device, "410/420", for the transfer
// file paired with the phone; the file's path is the device's UID.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "comm/ThreadPrimitives.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"
#include "ktl410/TransferCsv.h"

namespace ktl {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

class Device
    : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand> {
public:
    static constexpr const char16_t* kName = u"410/420";

    using CommandTable::CommandTable;

    std::shared_ptr<drv::Command> refreshState();

    // The paired path.
    std::string uid() const override;
    // The framework's start, then the default column titles.
    void start() override;

    void setPairedPath(const std::string& path);
    // Set by the refresh once the paired path has passed its check.
    std::optional<std::string> currentPath() const;
    void setCurrentPath(const std::string& path);

    // Only the driver thread touches the titles.
    KTLColumns& columns() { return columns_; }

    // Whether the store holds everything the file held when it was last
    // read: only then may an upload rewrite the whole file from it.
    bool holdsWholeFile() const { return holdsWholeFile_.load(); }
    void setHoldsWholeFile(bool whole) { holdsWholeFile_.store(whole); }

private:
    mutable comm::Mutex pathLock_;
    std::string pairedPath_;
    std::optional<std::string> currentPath_;
    KTLColumns columns_;
    std::atomic<bool> holdsWholeFile_{false};
};

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;
};

}  // namespace ktl
