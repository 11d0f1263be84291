// The one server of the process: it creates, registers and starts the
// drivers, answers the model's look-ups of drivers, devices, stores and
// schemas, and stops every driver when the last model object goes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/ThreadPrimitives.h"
#include "core/AbstractDriver.h"

class ServerException : public std::runtime_error {
public:
    explicit ServerException(const std::string& message) : std::runtime_error(message) {}
};

// One driver of the server: its key (the device type text) and how to make
// it with a command-queue capacity. A slot without a factory belongs to a
// driver that is not part of this build and is left out.
struct DriverSlot {
    std::string key;
    std::function<std::shared_ptr<abstract::Driver>(int capacity)> create;
};
// The drivers in start order.
using DriverTable = std::vector<DriverSlot>;

template <class DriverT>
std::shared_ptr<abstract::Driver> makeDriver(int capacity) {
    return std::make_shared<DriverT>(capacity);
}

class ServerSingleton {
public:
    ServerSingleton();
    ~ServerSingleton();
    ServerSingleton(const ServerSingleton&) = delete;
    ServerSingleton& operator=(const ServerSingleton&) = delete;

    // "Instance not created" when there is none.
    static ServerSingleton& instance();
    static bool exists();

    void start();
    void stop();

    void addDriver(const std::string& key, std::shared_ptr<abstract::Driver> driver);
    bool hasDriver(const std::string& key) const;
    std::shared_ptr<abstract::Driver> getDriver(const std::string& key) const;
    std::vector<std::string> keys() const;

    bool hasDevice(const std::string& key, int deviceId) const;
    std::shared_ptr<abstract::Device> getDevice(const std::string& key, int deviceId) const;
    // Both keep the device alive while the caller holds them, so that a
    // driver removing the device meanwhile frees nothing in use.
    std::shared_ptr<DS::DataStore> getDeviceData(const std::string& key, int deviceId) const;
    std::shared_ptr<DS::Schema> getDeviceSchema(const std::string& key, int deviceId) const;

private:
    void stopDrivers();
    void releaseDrivers();

    std::map<std::string, std::shared_ptr<abstract::Driver>> drivers_;
    mutable comm::Mutex registryLock_;
};

// The table the server starts its drivers from; the library installs its
// own when it loads.
void installDriverTable(DriverTable table);

// Only for tests: replaces the table before a server is made. Throws
// std::logic_error while a server exists.
void replaceDriverTableForTests(DriverTable table);

// The model's look-ups on the instance.
std::shared_ptr<abstract::Device> getDevice(const std::string& key, int deviceId);
std::shared_ptr<DS::DataStore> getDeviceData(const std::string& key, int deviceId);
std::shared_ptr<DS::Schema> getDeviceSchema(const std::string& key, int deviceId);
bool deviceExists(const std::string& key, int deviceId);

// A reference on the server: the first makes the server (all drivers are
// started), the last destroys it (all drivers are stopped), both on the
// calling (apartment) thread under one recursive process-wide lock.
void acquireServer();
void releaseServer();
int serverReferences();

// Holds one server reference for its whole life.
class ServerReference {
public:
    ServerReference() { acquireServer(); }
    ~ServerReference() { releaseServer(); }
    ServerReference(const ServerReference&) = delete;
    ServerReference& operator=(const ServerReference&) = delete;
};
