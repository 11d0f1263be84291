// One paired WLAN handset: its identity, where the last find met it, the
// shape of its phone book, and the connection to its phone-book service,
// to which it listens so that it learns when the handset closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceRecord.h"
#include "comm/Sock.h"
#include "comm/ThreadPrimitives.h"
#include "core/CommandTable.h"
#include "core/Device.h"
#include "wlan/DirExProtocol.h"
#include "wlan/DirExSocket.h"

namespace wlan {

class Driver;
class DownloadCommand;
class UploadCommand;
class OpenCommand;
class CloseCommand;

// The columns of the handset's rows, as its statistic gave them; kept for
// the device's life once read.
struct PhoneBookShape {
    std::uint16_t capacity = 0;
    std::uint16_t entryCount = 0;
    bool schemaRead = false;
    std::vector<std::string> columns;
    NumberColumnTable numberColumns;
};

class Device : public drv::CommandTable<drv::Device<Driver>, DownloadCommand, UploadCommand, OpenCommand, CloseCommand>,
               public comm::DataReaderSink {
public:
    Device(Driver* driver, std::u16string name, int deviceId, int capacity);
    ~Device() override;

    std::shared_ptr<drv::Command> refreshState();

    std::u16string name() const override;
    std::string uid() const override { return mac(); }
    void start() override;

    // The connection's events, on the socket's receive thread.
    void onData(const comm::SockMessage& message) override;
    void onDisconnected() override;

    // Everything below runs on the driver thread unless said otherwise.

    // Opened: Closed, and the connection is dropped. Otherwise nothing.
    void closeConnection();
    // Holds the connection from now on, listening to it, and is Opened.
    void takeConnection(std::shared_ptr<DirExSocket> connection);
    // A messager on the connection; CommandException 1140 unless Opened.
    std::shared_ptr<DirExMessager> messager(comm::AbortableRegistry* registry);

    // Any thread.
    std::string mac() const;
    void setMac(const std::string& mac);
    std::string pin() const;
    void setPin(const std::string& pin);

    // What a find learnt of the handset.
    void found(const comm::DeviceRecord& record);
    const std::string& ipAddress() const { return ipAddress_; }
    const std::string& userName() const { return userName_; }
    bool isProtected() const { return protected_; }
    void setPort(std::uint16_t port) { port_ = port; }
    std::uint16_t port() const { return port_; }

    PhoneBookShape& shape() { return shape_; }

private:
    void dropConnection();

    PhoneBookShape shape_;
    mutable comm::Mutex identityLock_;  // name, MAC and PIN
    std::shared_ptr<DirExSocket> connection_;
    std::u16string name_;
    std::string mac_;
    std::string ipAddress_;
    std::string userName_;
    std::string pin_;
    bool protected_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace wlan
