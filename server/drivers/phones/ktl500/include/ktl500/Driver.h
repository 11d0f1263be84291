// The KTL 500 driver: at most one device, for the serial port paired with
// the phone; the port text is the device's UID. An open device holds the
// phone-book link, which keeps the phone in local command mode.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "comm/ThreadPrimitives.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "core/Driver.h"
#include "ktl500/CommandException.h"
#include "ktl500/DirExchange.h"
#include "ktl500/RowForm.h"

namespace comm {
class ComPipeLayer;
}  // namespace comm

namespace ktl500 {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

class Device : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand>,
               public DisconnectionListenerSink {
public:
    static constexpr const char16_t* kFirstName = u"Quintar500";
    static constexpr const char16_t* kReplacementName = u"500";

    using CommandTable::CommandTable;
    ~Device() override;

    std::shared_ptr<drv::Command> refreshState();

    // The paired port text.
    std::string uid() const override;
    // The framework's start, then the column map.
    void start() override;
    // The link's keep-alive failed: the phone is gone until the next open.
    void onDisconnected() override;

    void setPortText(const std::string& port);

    // The port up to its pipe layer (the phone's adapter answered).
    std::unique_ptr<comm::ComPipeLayer> buildPipe();
    // Releases any link first, then builds the whole stack; the count of
    // entries is unknown again.
    void connect();
    void releaseLink();
    KTLDirExchange& link();
    bool hasLink() const { return link_ != nullptr; }

    // Only the driver thread touches these.
    const KTLColumns& columns() const { return columns_; }
    std::optional<std::uint16_t>& entryCount() { return entryCount_; }
    // Whether the store's positions are the phone's. An exchange that ended
    // without the phone's answer may have been carried out or not, and a
    // download that lost an entry numbered the later ones wrongly: nothing is
    // written or deleted by position until a download has read the phone
    // again.
    bool inStep() const { return inStep_; }
    void setInStep(bool inStep) { inStep_ = inStep; }
    // The code page each downloaded entry's text came in, by entry id, and
    // the one the phone's texts use (new entries are written in it).
    std::map<int, RowCodePage>& entryCodePages() { return entryCodePages_; }
    RowCodePage& phoneCodePage() { return phoneCodePage_; }

private:
    mutable comm::Mutex portLock_;
    std::string portText_;
    // Unknown until the phone told it; what a download or the last upload
    // left otherwise.
    std::optional<std::uint16_t> entryCount_;
    bool inStep_ = true;
    std::map<int, RowCodePage> entryCodePages_;
    RowCodePage phoneCodePage_ = RowCodePage::Utf8;
    KTLColumns columns_;
    std::unique_ptr<KTLDirExchange> link_;
};

class Driver : public drv::Driver<Device> {
public:
    explicit Driver(int capacity) : drv::Driver<Device>(capacity) {}

    std::shared_ptr<drv::Command> getDeviceListCommand() override;
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override;
};

}  // namespace ktl500
