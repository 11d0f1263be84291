// The Borealis driver: one device per handset that the outside application
// server lists, named after the handset, its internal number as UID.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "borealis/AppServerConnection.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"

namespace borealis {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

class Device
    : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand> {
public:
    using CommandTable::CommandTable;

    std::shared_ptr<drv::Command> refreshState();

    // The handset's internal number.
    std::string uid() const override;
    void setNumber(const std::string& number);
    // The framework's start, then the phone-book layout.
    void start() override;

    // Whether the store holds the handset's whole phone book as last
    // downloaded: only then may an upload replace the handset's book.
    bool holdsWholeBook() const { return holdsWholeBook_.load(); }
    void setHoldsWholeBook(bool whole) { holdsWholeBook_.store(whole); }

private:
    mutable comm::Mutex numberLock_;
    std::string number_;
    std::atomic<bool> holdsWholeBook_{false};
};

class Driver : public drv::Driver<Device> {
public:
    // Stopped before it goes (the thread uses the connection to its end).
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;
    // The driver thread is a single-threaded apartment.
    void threadInit() override;
    void threadExit() override;

    // Only on the driver thread.
    AppServerConnection& connection() { return connection_; }
    // Device id to handset number, for the devices this driver made.
    std::map<int, std::string>& handsets() { return handsets_; }

private:
    AppServerConnection connection_;
    std::map<int, std::string> handsets_;
};

}  // namespace borealis
