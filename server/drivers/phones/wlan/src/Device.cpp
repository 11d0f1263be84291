/*
 * Keeps one handset's state, identity and phone-book connection in step. takeConnection stores an
 * open socket and listens on it; from then on a close message or a lost connection reported by
 * that socket changes the state. messager hands out access to the connection only while the device
 * is Opened. After construction the name, MAC and PIN are read and written under identityLock_.
 */
#include "wlan/Device.h"

#include "core/CommandTableMembers.h"
#include "wlan/CommandException.h"
#include "wlan/Commands.h"
#include "wlan/Driver.h"

using comm::AbortableRegistry;
using comm::DeviceRecord;
using comm::Mutex;
using comm::SockMessage;

// The device's command table, with its command classes complete here.
template class drv::CommandTable<drv::Device<wlan::Driver>, wlan::DownloadCommand, wlan::UploadCommand,
                                 wlan::OpenCommand, wlan::CloseCommand>;

namespace wlan {

Device::Device(Driver* driver, std::u16string name, int deviceId, int capacity)
    : CommandTable(driver, name, deviceId, capacity), name_(std::move(name)) {}

// The socket's receive thread must not meet a device that is gone.
Device::~Device() { dropConnection(); }

std::shared_ptr<drv::Command> Device::refreshState() { return std::make_shared<RefreshStateCommand>(&driver(), id()); }

std::u16string Device::name() const {
    Mutex::scoped_lock lock(identityLock_);
    return name_;
}

void Device::start() {
    drv::Device<Driver>::start();
    // Starts with number columns that have no kinds; buildStatisticSchema registers kinds in such
    // a table.
    shape_.numberColumns = defaultNumberColumns();
}

void Device::onData(const SockMessage& message) {
    if (isCloseMessage(message.bytes)) setState(ProviderClosed);
}

void Device::onDisconnected() {
    // A handset that said goodbye stays Closed when its connection then ends; a connection lost
    // without a goodbye makes the device not available.
    if (state() != ProviderClosed) setState(ProviderNotAvail);
}

void Device::closeConnection() {
    if (state() != ProviderOpened) return;
    // Closed is set before the drop, so a disconnect reported meanwhile leaves the state alone.
    setState(ProviderClosed);
    dropConnection();
}

void Device::dropConnection() {
    if (!connection_) return;
    connection_->removeListener(this);
    connection_.reset();  // says goodbye to the handset
}

void Device::takeConnection(std::shared_ptr<DirExSocket> connection) {
    // The old connection is let go first, listener included; Opened comes last, once the new one
    // is stored and listened to.
    dropConnection();
    connection_ = std::move(connection);
    connection_->addListener(this);
    setState(ProviderOpened);
}

std::shared_ptr<DirExMessager> Device::messager(AbortableRegistry* registry) {
    // Both checks count: the socket's callbacks change only the state and leave connection_ in
    // place.
    if (state() != ProviderOpened || !connection_) throw CommandException("Device not opened", kErrorNotOpened);
    return connection_->messager(registry);
}

std::string Device::mac() const {
    Mutex::scoped_lock lock(identityLock_);
    return mac_;
}

void Device::setMac(const std::string& mac) {
    Mutex::scoped_lock lock(identityLock_);
    mac_ = mac;
}

std::string Device::pin() const {
    Mutex::scoped_lock lock(identityLock_);
    return pin_;
}

void Device::setPin(const std::string& pin) {
    Mutex::scoped_lock lock(identityLock_);
    pin_ = pin;
}

void Device::found(const DeviceRecord& record) {
    ipAddress_ = record.ipAddress;
    protected_ = record.passwordProtected;
    userName_ = record.e164;
    Mutex::scoped_lock lock(identityLock_);
    name_ = record.friendlyName;
}

}  // namespace wlan
