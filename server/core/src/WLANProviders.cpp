/*
 * Leads from a driver type to its devices and turns their operations into commands the caller can
 * start, wait for and cancel. Providers go to the driver and a provider goes to its device through
 * the running server at each call, keeping only keys in between. Subscribing and unsubscribing
 * sinks does nothing when the target is gone, whereas the other lookups throw.
 */
#include <stdexcept>

#include "WLANModel.h"

namespace WLAN {

std::unique_ptr<AB::Providers> Server::providers(const std::string& deviceType) {
    // Tested here so that an unknown type fails at once and not at the first use of the result.
    if (!ServerSingleton::instance().hasDriver(deviceType)) throw std::runtime_error("Driver does not exists");
    return std::make_unique<Providers>(deviceType);
}

Providers::Providers(std::string deviceType) : type_(std::move(deviceType)) {}

std::unique_ptr<AB::Provider> Providers::item(int deviceId) {
    // Holds for this moment only: the provider keeps the id and looks the device up again whenever
    // it needs it.
    if (!ServerSingleton::instance().getDriver(type_)->hasDevice(deviceId))
        throw std::runtime_error("Provider with id=" + std::to_string(deviceId) + " does not exists!.");
    return std::make_unique<Provider>(DeviceKey{type_, deviceId});
}

void Providers::idents(std::vector<int>& ids) const { ServerSingleton::instance().getDriver(type_)->idents(ids); }

std::unique_ptr<AB::Command> Providers::lookForProviders() {
    return std::make_unique<Command>(ServerSingleton::instance().getDriver(type_)->getDeviceListCommand());
}

void Providers::setSink(AB::ProvidersSink* sink) {
    // The order matters: instance() throws without a server, so exists() must come first, and
    // getDriver throws for a missing driver.
    if (!ServerSingleton::exists() || !ServerSingleton::instance().hasDriver(type_)) return;
    ServerSingleton::instance().getDriver(type_)->addSink(sink);
}

void Providers::removeSink(AB::ProvidersSink* sink) {
    if (!ServerSingleton::exists() || !ServerSingleton::instance().hasDriver(type_)) return;
    ServerSingleton::instance().getDriver(type_)->removeSink(sink);
}

bool Providers::exists(int deviceId) const { return ServerSingleton::instance().getDriver(type_)->hasDevice(deviceId); }

Provider::Provider(DeviceKey key) : key_(std::move(key)) {}

std::shared_ptr<abstract::Device> Provider::device() const { return getDevice(key_.type, key_.id); }

std::unique_ptr<AB::Entries> Provider::entries() { return std::make_unique<Entries>(key_); }
std::unique_ptr<AB::Schema> Provider::schema() { return std::make_unique<Schema>(key_); }
ABProviderStates Provider::state() const { return device()->state(); }
std::u16string Provider::name() const { return device()->name(); }
std::string Provider::uid() const { return device()->uid(); }

// The device is told its own id with each command. Should it return no command, the Command
// constructor throws.
std::unique_ptr<AB::Command> Provider::open() { return std::make_unique<Command>(device()->open(key_.id)); }
std::unique_ptr<AB::Command> Provider::close() { return std::make_unique<Command>(device()->close(key_.id)); }
std::unique_ptr<AB::Command> Provider::download() { return std::make_unique<Command>(device()->download(key_.id)); }
std::unique_ptr<AB::Command> Provider::upload() { return std::make_unique<Command>(device()->upload(key_.id)); }

void Provider::setSink(AB::ProviderSink* sink) {
    // No separate driver test is needed, as deviceExists is also false when the driver is missing.
    if (!ServerSingleton::exists() || !deviceExists(key_.type, key_.id)) return;
    device()->addSink(sink);
}

void Provider::removeSink(AB::ProviderSink* sink) {
    // A client may unsubscribe after its device has gone; that must not throw.
    if (!ServerSingleton::exists() || !deviceExists(key_.type, key_.id)) return;
    device()->removeSink(sink);
}

Command::Command(std::shared_ptr<drv::Command> command) : command_(std::move(command)) {
    // Refused here so that the other methods, the destructor included, can use the pointer without
    // a test.
    if (!command_) throw std::runtime_error("No command");
}

Command::~Command() {
    // An exception leaving a destructor would end the process, so a failed cancel is dropped.
    try {
        command_->cancel(drv::CancelNotice::Silent, drv::CancelWait::NoWait);
    } catch (...) {
    }
}

ABCommandResult Command::start(bool sync) {
    // The command is given its own shared pointer, so whoever runs it can keep it alive after this
    // handle is gone.
    command_->start(command_, true);
    // The cast relies on the driver's result numbers and those of ABCommandResult being the same;
    // a change to one needs the other.
    return static_cast<ABCommandResult>(sync ? command_->wait() : command_->status());
}

// Blocks the calling thread, so a caller that cannot wait should drop the handle instead.
void Command::cancel() { command_->cancel(drv::CancelNotice::Told, drv::CancelWait::UntilCanceled); }
ABCommandResult Command::status() const { return static_cast<ABCommandResult>(command_->status()); }
int Command::lastErrorCode() const { return command_->lastErrorCode(); }
void Command::setSink(AB::CommandSink* sink) { command_->addSink(sink); }
void Command::removeSink(AB::CommandSink* sink) { command_->removeSink(sink); }

}  // namespace WLAN
