// The commands of the KTL 410/420 driver, each run on the driver thread.
#pragma once

#include "core/DriverCommands.h"
#include "ktl410/Driver.h"

namespace platform {
class ReplacementFile;
}

namespace ktl {

// Follows the pairing value: makes the device for a new path, replaces it
// when the path changes, removes it when the path is emptied.
class GetDeviceListCommand : public drv::DriverCommand<Driver> {
public:
    using drv::DriverCommand<Driver>::DriverCommand;
    void execute() override;
};

// Checks the paired path and makes it the current path.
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

// Replaces the store's entries by the rows of the transfer file.
class DownloadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;

protected:
    // Called once a row is in the store, before a cancel is looked at for
    // the next one; entries counts the rows stored so far. Virtual so that a
    // test can stop a download between rows.
    virtual void rowStored(int entries);
};

// Rewrites the transfer file from the store; the file on disk is always
// either the old one or the new one.
class UploadCommand : public drv::DeviceCommand<Driver> {
public:
    using drv::DeviceCommand<Driver>::DeviceCommand;
    void execute() override;

protected:
    // Puts the written file in the transfer file's place, unless a cancel
    // came first: false then, and the old file stays. A cancel after this
    // point is too late: the upload ends as it ends without one. Virtual so
    // that a test can stop an upload on either side of the replace.
    virtual bool replaceTransferFile(platform::ReplacementFile& file);
};

}  // namespace ktl
