/*
 * Ties a phone to its serial port and to the one link that commands work through. connect() builds
 * the stack from port to pipe to message layer and hands it to a new link, which reports a lost
 * line back to the device. Commands reach the link through link(), which refuses while none
 * stands. portLock_ guards the port text, which also serves as the device's uid.
 */
#include "ktl500/Driver.h"

#include "comm/ComApi2Layer.h"
#include "comm/ComPipeLayer.h"
#include "comm/SerialPort.h"
#include "core/CommandTableMembers.h"
#include "ktl500/Commands.h"
#include "phonesettings/PairingSettings.h"

using comm::ComApi2Layer;
using comm::ComPipeLayer;
using comm::Mutex;
using comm::ParitySelector;
using comm::SerialPort;
using comm::StopBitSelector;

// The device's command table, with its command classes complete here.
template class drv::CommandTable<drv::Device<ktl500::Driver>, ktl500::DownloadCommand, ktl500::UploadCommand,
                                 ktl500::OpenCommand, ktl500::CloseCommand>;

namespace ktl500 {

namespace {

constexpr std::uint16_t kBaudRate = 19200;

// A "COMn" text names port n; an absolute path is the device itself.
std::unique_ptr<SerialPort> openPort(const std::string& portText) {
    if (!portText.empty() && portText.front() == '/') {
        return std::make_unique<SerialPort>(portText, kBaudRate, ParitySelector::None, 8, StopBitSelector::One);
    }
    return std::make_unique<SerialPort>(portNumber(portText), kBaudRate, ParitySelector::None, 8,
                                        StopBitSelector::One);
}

}  // namespace

// The link's thread calls back into this device, so it must end while the other members still
// exist.
Device::~Device() { link_.reset(); }

std::shared_ptr<drv::Command> Device::refreshState() { return std::make_shared<RefreshStateCommand>(&driver(), id()); }

std::string Device::uid() const {
    Mutex::scoped_lock lock(portLock_);
    return portText_;
}

void Device::start() {
    drv::Device<Driver>::start();
    columns_ = defaultColumns();
}

// Runs on the link's keeper thread. Releasing the link here would make that thread join itself.
void Device::onDisconnected() { setState(ProviderNotAvail); }

void Device::setPortText(const std::string& port) {
    Mutex::scoped_lock lock(portLock_);
    portText_ = port;
}

std::unique_ptr<ComPipeLayer> Device::buildPipe() {
    auto port = openPort(uid());
    std::string delay;
    readSerialPortOutputDelay(delay);
    return std::make_unique<ComPipeLayer>(std::move(port), outputDelay(delay));
}

void Device::connect() {
    // The old link goes first, since it still holds the port. If the new one fails to open, link_
    // stays empty and link() throws.
    releaseLink();
    // Whatever was known of the phone's book may have changed while no link
    // stood.
    entryCount_.reset();
    link_ = std::make_unique<KTLDirExchange>(std::make_unique<ComApi2Layer>(buildPipe()), this);
}

// Blocks until the keeper thread has ended and the close message and its pause are done.
void Device::releaseLink() { link_.reset(); }

KTLDirExchange& Device::link() {
    if (!link_) throw CommandException("Device not opened", kErrorState);
    return *link_;
}

std::shared_ptr<drv::Command> Driver::getDeviceListCommand() { return std::make_shared<GetDeviceListCommand>(this); }

Driver::DevicePtr Driver::createDevice(const std::u16string& name, int deviceId, int capacity) {
    return std::make_shared<Device>(this, name, deviceId, capacity);
}

}  // namespace ktl500
