// A driver and device of the framework whose commands run whatever work a
// test gives them, on the driver's real thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/Driver.h"
#include "core/DriverCommands.h"

namespace coretest {

class FakeDriver;

// Adds test work to a command class of the framework. The work gets the command itself and so
// reaches what Base offers, such as the driver, the device, progress reports and the cancellation
// group.
template <class Base>
class WorkCommand : public Base {
public:
    using Work = std::function<void(WorkCommand&)>;
    // The work comes first and the rest goes to Base unchanged: FakeDeviceCommand(work, driver, 2)
    // builds its base from driver and 2.
    template <class... Args>
    explicit WorkCommand(Work work, Args&&... args) : Base(std::forward<Args>(args)...), work_(std::move(work)) {}
    void execute() override {
        // Counted before the work starts, so a test sees the run while the work still blocks, and
        // also when it throws. Atomic, because the test reads it from another thread.
        ++runs;
        // Without work the command does nothing but count its run.
        if (work_) work_(*this);
    }
    std::atomic<int> runs{0};

private:
    Work work_;
};

// A command on a queue of the test's own.
class QueueCommand : public drv::Command {
public:
    explicit QueueCommand(command_pattern::CommandProcessor* queue) : queue_(queue) {}
    command_pattern::CommandProcessor* processor() override { return queue_; }

private:
    // Borrowed, not owned: the queue must outlive the commands made for it.
    command_pattern::CommandProcessor* queue_;
};
using TestCommand = WorkCommand<QueueCommand>;

using FakeDeviceCommand = WorkCommand<drv::DeviceCommand<FakeDriver>>;
using FakeDriverCommand = WorkCommand<drv::DriverCommand<FakeDriver>>;

class FakeDevice : public drv::Device<FakeDriver> {
public:
    using drv::Device<FakeDriver>::Device;
    // Defined after FakeDriver, whose complete type it needs. Upload, open and close forward here,
    // so the four operations give the same kind of command without work.
    std::shared_ptr<drv::Command> download(int deviceId) override;
    std::shared_ptr<drv::Command> upload(int deviceId) override { return download(deviceId); }
    std::shared_ptr<drv::Command> open(int deviceId) override { return download(deviceId); }
    std::shared_ptr<drv::Command> close(int deviceId) override { return download(deviceId); }
};

class FakeDriver : public drv::Driver<FakeDevice> {
public:
    explicit FakeDriver(int capacity = 1) : drv::Driver<FakeDevice>(capacity) {}
    // The driver's thread must end while initWork and exited still exist, because threadInit and
    // threadExit use them. By the time the base destructor runs, those members are gone.
    ~FakeDriver() override { stop(); }

    std::shared_ptr<drv::Command> getDeviceListCommand() override {
        // The command takes a copy of searchWork, so a later change affects the next search and
        // not one already made.
        return std::make_shared<FakeDriverCommand>(searchWork, this);
    }
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override {
        return std::make_shared<FakeDevice>(this, name, deviceId, capacity);
    }
    void threadInit() override {
        // Optional. Set initWork before the driver starts, so the thread finds it when it
        // initialises.
        if (initWork) initWork();
    }
    // Lets a test see from its own thread that the driver's thread came to its end hook.
    void threadExit() override { exited = true; }

    std::shared_ptr<FakeDeviceCommand> deviceCommand(int deviceId, FakeDeviceCommand::Work work = {}) {
        return std::make_shared<FakeDeviceCommand>(std::move(work), this, deviceId);
    }
    std::shared_ptr<FakeDriverCommand> driverCommand(FakeDriverCommand::Work work = {}) {
        return std::make_shared<FakeDriverCommand>(std::move(work), this);
    }

    FakeDriverCommand::Work searchWork;
    std::function<void()> initWork;
    std::atomic<bool> exited{false};
};

// The same, made the way the server makes its drivers.
class FakeDriverWithCapacity : public FakeDriver {
public:
    // Accepts a capacity but does not pass it on: the driver keeps FakeDriver's default of 1
    // whatever number is given.
    explicit FakeDriverWithCapacity(int) {}
};

inline std::shared_ptr<drv::Command> FakeDevice::download(int deviceId) {
    return driver().deviceCommand(deviceId);
}

// Records what the framework reports, from any thread.
class Recorder : public AB::CommandSink, public AB::ProvidersSink, public AB::ProviderSink {
public:
    // Each report becomes one line of text with enum values as numbers, so a test can compare
    // kinds, values and order as strings: progress(2, 5) is kept as "progress 2/5".
    void finished(ABCommandResult result) override { add("finished " + std::to_string(result)); }
    void progress(int val, int size) override { add("progress " + std::to_string(val) + "/" + std::to_string(size)); }
    void devicesListChanged(ABDevicesListChanges change, int id) override {
        add("devices " + std::to_string(change) + " " + std::to_string(id));
    }
    void connectionError(ABConnectionErrors error) override { add("connection " + std::to_string(error)); }
    void entriesChanged(ABEntriesChanges change, int id) override {
        add("entries " + std::to_string(change) + " " + std::to_string(id));
    }
    // A copy taken under the lock, so a test can go through it while further reports arrive.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Compares whole lines: "progress 1/2" does not count "progress 1/20".
    int count(const std::string& event) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& e : events_) n += e == event;
        return n;
    }

private:
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Polls until the condition holds; false after about ten seconds.
inline bool eventually(const std::function<bool()>& condition) {
    // Unlike pumpUntil this dispatches no messages, so the condition must not wait for something
    // delivered through this thread's message queue.
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        Sleep(1);
    }
    return condition();
}

// Work that sleeps in the command's cancellation group until cancelled.
template <class C>
void untilCancelled(C& command) {
    comm::ScopedAbortable sleeper(&command.cancellation());
    // The order closes a gap. A cancel that came before the sleeper joined the group is caught by
    // this check, and a later one ends the sleep. If the check came first, a cancel between the
    // two steps would be missed.
    command.cancellation().checkAborted("cancelled before the wait");
    // The limit of 60 lets the driver's thread go on by itself if no cancel comes.
    sleeper.sleep(60);
}

}  // namespace coretest
