#include "core/ServerSingleton.h"

#include "comm/Logger.h"

using comm::Logger;
using comm::Mutex;

namespace {

// A server left running at exit stays reachable here: it is left on purpose.
ServerSingleton* abandonedServer = nullptr;

// Process-wide: the server lock (a critical section, so that a message
// handler running on the apartment thread while the server starts or stops
// may take it again), the holder of the one instance, the reference count
// and the table of drivers to start.
struct ServerState {
    Mutex lock;
    std::unique_ptr<ServerSingleton> holder;
    int count = 0;
    bool creating = false;
    DriverTable table;

    // The last release stops the server. One still alive when the library
    // goes away is a client's leak: it is only reported, since stopping the
    // drivers needs the apartment thread's message queue, which is gone by
    // now at process exit; the process's end takes the driver threads.
    ~ServerState() {
        if (!holder) return;
        NV_ERROR_LINE("[ERROR]") << "[ServerSingleton]" << "server still running at unload" << std::endl;
        abandonedServer = holder.release();
    }
};

ServerState& serverState() {
    static ServerState state;
    return state;
}

}  // namespace

ServerSingleton::ServerSingleton() { start(); }

ServerSingleton::~ServerSingleton() {
    try {
        stop();
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[ERROR]") << "[~ServerSingleton]" << e.what() << std::endl;
    } catch (...) {
        NV_ERROR_LINE("[ERROR]") << "[~ServerSingleton]" << std::endl;
    }
}

ServerSingleton& ServerSingleton::instance() {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    if (!state.holder) throw std::runtime_error("Instance not created");
    return *state.holder;
}

bool ServerSingleton::exists() {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    return state.holder != nullptr;
}

void ServerSingleton::start() {
    DriverTable table;
    {
        auto& state = serverState();
        Mutex::scoped_lock stateLock(state.lock);
        table = state.table;
    }
    Mutex::scoped_lock lock(registryLock_);
    try {
        for (const auto& slot : table) {
            if (!slot.create) continue;
            auto driver = slot.create(1);
            addDriver(slot.key, driver);
            driver->start();
        }
    } catch (...) {
        // The drivers started so far must not outlive a server that was
        // never made.
        stop();
        throw;
    }
    Logger() << "[TOVU Server started ver. 2.1.1]" << std::endl;
}

// Every driver is stopped and released in its own handler: one that fails
// must not leave the others' threads running over a freed registry.
void ServerSingleton::stop() {
    Mutex::scoped_lock lock(registryLock_);
    stopDrivers();
    releaseDrivers();
    drivers_.clear();
    Logger() << "[TOVU Server stopped]" << std::endl;
}

void ServerSingleton::stopDrivers() {
    for (const auto& [key, driver] : drivers_) {
        try {
            if (driver) driver->stop();
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[ERROR]") << "ERROR OCCURED DURING STOPPING DRIVER: " << key << " " << e.what() << std::endl;
        } catch (...) {
            NV_ERROR_LINE("[ERROR]") << "ERROR OCCURED DURING STOPPING DRIVER: " << key << std::endl;
        }
    }
}

void ServerSingleton::releaseDrivers() {
    for (auto& item : drivers_) {
        try {
            auto gone = std::move(item.second);
            gone.reset();
        } catch (...) {
            NV_ERROR_LINE("[ERROR]") << "ERROR OCCURED DURING DESTROYING DRIVER: " << item.first << std::endl;
        }
    }
}

void ServerSingleton::addDriver(const std::string& key, std::shared_ptr<abstract::Driver> driver) {
    Mutex::scoped_lock lock(registryLock_);
    if (drivers_.count(key) != 0) throw ServerException("Driver already exists");
    drivers_.emplace(key, std::move(driver));
}

bool ServerSingleton::hasDriver(const std::string& key) const {
    Mutex::scoped_lock lock(registryLock_);
    return drivers_.count(key) != 0;
}

std::shared_ptr<abstract::Driver> ServerSingleton::getDriver(const std::string& key) const {
    Mutex::scoped_lock lock(registryLock_);
    auto it = drivers_.find(key);
    if (it == drivers_.end()) throw ServerException("Provider with type: not found");
    return it->second;
}

std::vector<std::string> ServerSingleton::keys() const {
    Mutex::scoped_lock lock(registryLock_);
    std::vector<std::string> result;
    for (const auto& item : drivers_) result.push_back(item.first);
    return result;
}

bool ServerSingleton::hasDevice(const std::string& key, int deviceId) const {
    std::shared_ptr<abstract::Driver> driver;
    {
        Mutex::scoped_lock lock(registryLock_);
        auto it = drivers_.find(key);
        if (it == drivers_.end()) return false;
        driver = it->second;
    }
    return driver->hasDevice(deviceId);
}

std::shared_ptr<abstract::Device> ServerSingleton::getDevice(const std::string& key, int deviceId) const {
    return getDriver(key)->getDevice(deviceId);
}

std::shared_ptr<DS::DataStore> ServerSingleton::getDeviceData(const std::string& key, int deviceId) const {
    auto device = getDevice(key, deviceId);
    return std::shared_ptr<DS::DataStore>(device, &device->data());
}

std::shared_ptr<DS::Schema> ServerSingleton::getDeviceSchema(const std::string& key, int deviceId) const {
    auto data = getDeviceData(key, deviceId);
    return std::shared_ptr<DS::Schema>(data, &data->schema());
}

void installDriverTable(DriverTable table) {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    state.table = std::move(table);
}

void replaceDriverTableForTests(DriverTable table) {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    if (state.count != 0 || state.holder) throw std::logic_error("the driver table is replaced while a server exists");
    state.table = std::move(table);
}

std::shared_ptr<abstract::Device> getDevice(const std::string& key, int deviceId) {
    return ServerSingleton::instance().getDevice(key, deviceId);
}

std::shared_ptr<DS::DataStore> getDeviceData(const std::string& key, int deviceId) {
    return ServerSingleton::instance().getDeviceData(key, deviceId);
}

std::shared_ptr<DS::Schema> getDeviceSchema(const std::string& key, int deviceId) {
    return ServerSingleton::instance().getDeviceSchema(key, deviceId);
}

bool deviceExists(const std::string& key, int deviceId) {
    return ServerSingleton::instance().hasDevice(key, deviceId);
}

void acquireServer() {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    if (state.count == 0) {
        // Starting the drivers dispatches messages; a handler that asks for
        // a server meanwhile would otherwise make a second one.
        if (state.creating) throw ServerException("Server is being started");
        state.creating = true;
        try {
            state.holder = std::make_unique<ServerSingleton>();
        } catch (...) {
            state.creating = false;
            throw;
        }
        state.creating = false;
    }
    ++state.count;
}

void releaseServer() {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    if (state.count == 0) return;
    if (--state.count != 0) return;
    // The holder is empty before the old server stops, so that a handler
    // running during the stop finds no server rather than a dying one.
    auto old = std::move(state.holder);
    old.reset();
}

int serverReferences() {
    auto& state = serverState();
    Mutex::scoped_lock lock(state.lock);
    return state.count;
}
