// The commands of the temporary store, each run on the driver thread.
#pragma once

#include "core/DriverCommands.h"
#include "temporary_storage/Driver.h"

namespace temporary_storage {

class TemporaryStoreWriter;

// Makes the one device on the first search, then refreshes its state.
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

// Replaces the store's entries by those of the file, all or nothing.
class DownloadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;
};

// Replaces the file by the entries not marked Deleted; the file on disk is
// always either the old one or the new one.
class UploadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;

protected:
    // Puts the written file in the store file's place, unless a cancel came
    // first: false then, and the old file stays. A cancel after this point
    // is too late: the upload ends as it ends without one. Virtual so that a
    // test can stop an upload on either side of the replace.
    virtual bool replaceStoreFile(TemporaryStoreWriter& writer);
};

}  // namespace temporary_storage
