// Everything the devices have in common: the entry store, the state, the
// device's own command queue served by its driver's thread, and the sinks
// of the provider.
#pragma once

#include <atomic>
#include <string>

#include "comm/SinkSet.h"
#include "comm/ThreadPrimitives.h"
#include "core/AbstractDriver.h"
#include "core/CommandProcessor.h"
#include "core/DataStore.h"

namespace drv {

template <class DriverT>
class Device : public abstract::Device {
public:
    Device(DriverT* driver, std::u16string name, int deviceId, int capacity)
        : queue_(capacity), name_(std::move(name)), deviceId_(deviceId), driver_(driver) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DS::DataStore& data() override { return store_; }
    std::u16string name() const override { return name_; }
    std::string uid() const override { return std::to_string(deviceId_); }
    ABProviderStates state() const override { return state_.load(); }

    // A device class that adds its own set-up calls this first.
    void start() override {
        enableNotifications();
        driver_->worker().attach(&queue_);
        queue_.restart();
    }

    void stop() override {
        shutdownQueue(driver_->cancelNoticeForStop());
        disableNotifications();
    }

    // Stops the queue, ends its commands (Canceled, with a Finished
    // notification when Told) and takes it from the worker.
    void shutdownQueue(CancelNotice notice) {
        queue_.stop(notice);
        driver_->worker().detach(&queue_);
    }

    void setState(ABProviderStates state) {
        if (state_.exchange(state) != state) driver_->notifyStateChanged(deviceId_);
    }

    void notifyEntriesChanged(ABEntriesChanges change, int entryId) {
        if (!notify_) return;
        sinks_.notify([&](AB::ProviderSink& sink) { sink.entriesChanged(change, entryId); });
        driver_->notify(DeviceContentChanged, deviceId_);
    }

    void enableNotifications() { notify_ = true; }
    void disableNotifications() { notify_ = false; }

    void addSink(AB::ProviderSink* sink) override { sinks_.add(sink); }
    void removeSink(AB::ProviderSink* sink) override { sinks_.remove(sink); }

    int id() const { return deviceId_; }
    CommandProcessor& queue() { return queue_; }
    DriverT& driver() { return *driver_; }
    const DriverT& driver() const { return *driver_; }

private:
    CommandProcessor queue_;
    std::u16string name_;
    std::atomic<ABProviderStates> state_{ProviderSearching};
    int deviceId_;
    DS::DataStore store_;
    DriverT* driver_;
    std::atomic<bool> notify_{true};
    comm::SinkSet<AB::ProviderSink> sinks_;
};

}  // namespace drv
