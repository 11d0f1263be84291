// Everything the drivers have in common: the devices that are present, the
// driver's own command queue, and the thread that serves the driver queue
// and every device queue one command at a time.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/SinkSet.h"
#include "comm/ThreadPrimitives.h"
#include "core/AbstractDriver.h"
#include "core/CommandProcessor.h"
#include "core/DriverException.h"
#include "core/DriverThread.h"
#include "core/MultiCommandProcessor.h"

namespace drv {

template <class DriverT>
class DriverMonitor {
public:
    explicit DriverMonitor(DriverT* driver) : driver_(driver) {}

    void operator()() {
        try {
            driver_->threadInit();
            driver_->worker().run();
            driver_->threadExit();
        } catch (const std::exception& e) {
            reportDriverThreadException(e.what());
            driver_->markDead();
        } catch (...) {
            reportDriverThreadException(nullptr);
            driver_->markDead();
        }
        driverThreadPause();
    }

private:
    DriverT* driver_;
};

template <class DeviceT>
class Driver : public abstract::Driver {
public:
    using DeviceType = DeviceT;
    using DevicePtr = std::shared_ptr<DeviceT>;

    explicit Driver(int capacity) : queue_(capacity) {}
    // A driver is stopped before it goes; this only keeps a forgotten stop
    // from leaving a thread behind that uses the freed driver.
    ~Driver() override {
        try {
            if (thread_) stop();
        } catch (...) {
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    virtual DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) = 0;
    virtual void threadInit() {}
    virtual void threadExit() {}

    std::shared_ptr<abstract::Device> getDevice(int deviceId) override { return findDevice(deviceId); }

    DevicePtr findDevice(int deviceId) const {
        comm::Mutex::scoped_lock lock(mapLock_);
        auto it = devices_.find(deviceId);
        if (it == devices_.end()) throw DriverException("Provider not exists");
        return it->second;
    }

    void idents(std::vector<int>& ids) const override {
        ids.clear();
        comm::Mutex::scoped_lock lock(mapLock_);
        for (const auto& item : devices_) ids.push_back(item.first);
    }

    bool hasDevice(int deviceId) const override {
        comm::Mutex::scoped_lock lock(mapLock_);
        return devices_.count(deviceId) != 0;
    }

    DevicePtr addDevice(int deviceId, const std::u16string& name) {
        comm::Mutex::scoped_lock lock(mapLock_);
        if (devices_.count(deviceId) != 0) throw DriverException("Driver already exists");
        DevicePtr device = createDevice(name, deviceId, queue_.capacity());
        devices_.emplace(deviceId, device);
        notify(DeviceAdded, deviceId);
        return device;
    }

    // The device's queue is stopped and drained before the device leaves,
    // so the worker never serves a queue that is gone.
    void removeDevice(int deviceId) {
        DevicePtr device;
        {
            comm::Mutex::scoped_lock lock(mapLock_);
            auto it = devices_.find(deviceId);
            if (it == devices_.end()) throw DriverException("Device not exists");
            device = it->second;
        }
        // Without the map lock: the commands being drained may look devices up.
        device->shutdownQueue(cancelNoticeForStop());
        comm::Mutex::scoped_lock lock(mapLock_);
        auto it = devices_.find(deviceId);
        if (it == devices_.end() || it->second != device) return;
        devices_.erase(it);
        notify(DeviceDeleted, deviceId);
    }

    int nextDeviceId() {
        comm::Mutex::scoped_lock lock(idLock_);
        return ++lastDeviceId_;
    }

    void notify(ABDevicesListChanges change, int deviceId) {
        if (!notify_) return;
        sinks_.notify([&](AB::ProvidersSink& sink) { sink.devicesListChanged(change, deviceId); });
    }
    void notifyStateChanged(int deviceId) { notify(DeviceStateChanged, deviceId); }

    void enableNotifications() { notify_ = true; }
    void disableNotifications() { notify_ = false; }

    void addSink(AB::ProvidersSink* sink) override { sinks_.add(sink); }
    void removeSink(AB::ProvidersSink* sink) override { sinks_.remove(sink); }

    void start() override {
        stopping_ = false;
        worker_.attach(&queue_);
        queue_.restart();
        enableNotifications();
        try {
            thread_ = std::make_unique<comm::Thread>(DriverMonitor<Driver>(this));
        } catch (...) {
            queue_.abandon(CancelNotice::Silent);
            worker_.detach(&queue_);
            throw;
        }
    }

    // Not on the driver thread: it joins that thread.
    void stop() override {
        stopping_ = true;
        // Every queue is cancelled before any is waited for, so that the
        // worker starts none of the commands while it drains the others.
        queue_.close(CancelNotice::Silent);
        for (const auto& device : copyDevices()) device->queue().close(CancelNotice::Silent);
        queue_.beginStop(CancelNotice::Silent);
        for (const auto& device : copyDevices()) device->queue().beginStop(CancelNotice::Silent);
        queue_.stop();
        worker_.detach(&queue_);
        for (const auto& device : copyDevices()) {
            device->stop();
            // Also for a device whose own stop leaves its queue alone.
            device->shutdownQueue(CancelNotice::Silent);
        }
        disableNotifications();
        {
            comm::Mutex::scoped_lock lock(mapLock_);
            devices_.clear();
        }
        worker_.stop();
        if (thread_) {
            thread_->join();
            thread_.reset();
        }
    }

    CommandProcessor& queue() { return queue_; }
    MultiCommandProcessor& worker() { return worker_; }

    // How a stopped device queue ends its commands: with a Finished
    // notification when the device went away, silently when the driver
    // shuts down.
    CancelNotice cancelNoticeForStop() const { return stopping_ ? CancelNotice::Silent : CancelNotice::Told; }

    // After an exception ended the driver thread nothing serves the queues
    // any more: their commands end now, and later ones are refused.
    void markDead() {
        dead_ = true;
        queue_.abandon(CancelNotice::Told);
        for (const auto& device : copyDevices()) device->queue().abandon(CancelNotice::Told);
        worker_.abandon();
    }
    bool isDead() const { return dead_; }

private:
    std::vector<DevicePtr> copyDevices() {
        comm::Mutex::scoped_lock lock(mapLock_);
        std::vector<DevicePtr> devices;
        for (const auto& item : devices_) devices.push_back(item.second);
        return devices;
    }

    // The queues first, so that they outlive the devices and the thread.
    CommandProcessor queue_;
    MultiCommandProcessor worker_;
    std::map<int, DevicePtr> devices_;
    int lastDeviceId_ = 0;
    comm::Mutex idLock_;
    mutable comm::Mutex mapLock_;
    std::atomic<bool> notify_{true};
    std::unique_ptr<comm::Thread> thread_;
    comm::SinkSet<AB::ProvidersSink> sinks_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dead_{false};
};

}  // namespace drv
