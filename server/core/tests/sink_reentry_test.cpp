// The sinks of commands, queues, drivers and devices are called with no lock
// of their set held: a sink may leave, or call back into its source, during
// a notification, and is not called after it left.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "FakeDriver.h"
#include "core/MultiCommandProcessor.h"

namespace coretest {
namespace {

// Every kind of sink at once; each call runs the test's reaction once.
class Reacting : public Recorder, public command_pattern::CommandProcessorSink {
public:
    std::function<void()> react;
    std::atomic<int> calls{0};

    void finished(ABCommandResult result) override { noted([&] { Recorder::finished(result); }); }
    void progress(int val, int size) override { noted([&] { Recorder::progress(val, size); }); }
    void devicesListChanged(ABDevicesListChanges change, int id) override {
        noted([&] { Recorder::devicesListChanged(change, id); });
    }
    void entriesChanged(ABEntriesChanges change, int id) override {
        noted([&] { Recorder::entriesChanged(change, id); });
    }
    void commandAdded(command_pattern::CommandProcessor*) override { noted([] {}); }
    void commandProcessed(command_pattern::CommandProcessor*) override { noted([] {}); }

private:
    template <class F>
    void noted(F record) {
        ++calls;
        record();
        if (react) react();
    }
};

TEST(SinkReentry, ACommandSinkLeavesAndAnotherAsksTheCommandDuringAProgressNotification) {
    drv::CommandProcessor queue(1);
    queue.restart();
    auto command = std::make_shared<TestCommand>(
        [](TestCommand& c) {
            c.notifyProgress(1, 2);
            c.notifyProgress(2, 2);
        },
        &queue);
    Reacting leaving, asking;
    int statusSeen = -1;
    leaving.react = [&] { command->removeSink(&leaving); };
    asking.react = [&] {
        // The command's own locks are free or this thread's.
        statusSeen = command->status();
        command->addSink(&leaving);  // back in: called from the next notification on
        command->removeSink(&leaving);
    };
    command->addSink(&leaving);
    command->addSink(&asking);
    command->start(command, false);
    queue.processNext();
    EXPECT_EQ(command->wait(), CommandFinished);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(asking.count("progress 2/2"), 1);
    EXPECT_EQ(asking.count("finished 4"), 1);
    EXPECT_EQ(statusSeen, CommandFinished);  // asked last from inside the Finished notification
}

TEST(SinkReentry, AQueueSinkLeavesAndAnotherAsksTheQueueDuringANotification) {
    drv::CommandProcessor queue(2);
    queue.restart();
    Reacting leaving, asking;
    int countSeen = -1;
    leaving.react = [&] { queue.removeSink(&leaving); };
    asking.react = [&] { countSeen = queue.count(); };
    queue.addSink(&leaving);
    queue.addSink(&asking);
    auto first = std::make_shared<TestCommand>(TestCommand::Work{}, &queue);
    auto second = std::make_shared<TestCommand>(TestCommand::Work{}, &queue);
    first->start(first, false);
    EXPECT_EQ(countSeen, 1);
    second->start(second, false);
    EXPECT_EQ(countSeen, 2);
    queue.processNext();
    EXPECT_EQ(countSeen, 1);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(asking.calls, 3);
    queue.processNext();
}

TEST(SinkReentry, ADriverSinkLeavesAndAnotherAsksTheDriverDuringADeviceListChange) {
    FakeDriver driver;
    Reacting leaving, asking;
    std::vector<bool> seen;
    leaving.react = [&] { driver.removeSink(&leaving); };
    asking.react = [&] {
        // The device map's lock is this thread's while a device is added.
        seen.push_back(driver.hasDevice(1));
        driver.addSink(&asking);
    };
    driver.addSink(&leaving);
    driver.addSink(&asking);
    driver.addDevice(1, u"one");
    driver.addDevice(2, u"two");
    EXPECT_EQ(leaving.events(), std::vector<std::string>{"devices 0 1"});
    EXPECT_EQ(asking.events(), (std::vector<std::string>{"devices 0 1", "devices 0 2"}));
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
}

TEST(SinkReentry, ADeviceSinkLeavesAndAnotherAsksTheDeviceDuringAnEntriesChange) {
    FakeDriver driver;
    auto device = driver.addDevice(1, u"one");
    Reacting leaving, asking;
    std::vector<ABProviderStates> seen;
    leaving.react = [&] { device->removeSink(&leaving); };
    asking.react = [&] {
        seen.push_back(device->state());
        device->setState(ProviderClosed);  // notifies the driver's sinks from inside
    };
    Reacting driverSink;
    driver.addSink(&driverSink);
    device->addSink(&leaving);
    device->addSink(&asking);
    device->notifyEntriesChanged(EntryAdded, 5);
    device->notifyEntriesChanged(EntryChanged, 5);
    EXPECT_EQ(leaving.events(), std::vector<std::string>{"entries 0 5"});
    EXPECT_EQ(asking.events(), (std::vector<std::string>{"entries 0 5", "entries 2 5"}));
    EXPECT_EQ(seen, (std::vector<ABProviderStates>{ProviderSearching, ProviderClosed}));
    EXPECT_EQ(driverSink.events(), (std::vector<std::string>{"devices 2 1", "devices 3 1", "devices 3 1"}));
}

// A sink that hands its work to another thread and waits for it, the way a
// sink waits for the apartment thread: that thread changes the sinks of the
// same source meanwhile, and neither waits for the other. (Only the removal
// of the very sink that waits would wait for it in turn: once a removal
// returns, the sink is not called any more.)
TEST(SinkReentry, ASinkWaitsForAnotherThreadThatChangesTheSinksOfItsSource) {
    FakeDriver driver;
    auto device = driver.addDevice(1, u"one");
    Reacting waiting, other, third;
    waiting.react = [&] {
        std::thread apartment([&] {
            device->addSink(&other);
            device->removeSink(&third);
            driver.addSink(&other);
        });
        apartment.join();
        device->removeSink(&waiting);
    };
    device->addSink(&waiting);
    device->addSink(&third);
    device->notifyEntriesChanged(EntryAdded, 1);
    device->notifyEntriesChanged(EntryAdded, 2);
    EXPECT_EQ(waiting.events(), std::vector<std::string>{"entries 0 1"});
    EXPECT_EQ(third.calls, 0);
    EXPECT_EQ(other.events(), (std::vector<std::string>{"devices 3 1", "entries 0 2", "devices 3 1"}));
}

// A sink removed on another thread while the driver thread calls it: the
// removal waits for that call, and nothing calls the sink afterwards.
TEST(SinkReentry, ACommandSinkRemovedOnAnotherThreadIsNotCalledAfterTheRemoval) {
    FakeDriver driver;
    driver.start();
    driver.addDevice(1, u"one")->start();
    std::atomic<bool> inCall{false}, release{false}, removed{false}, calledAfterRemoval{false};
    Reacting sink;
    sink.react = [&] {
        if (removed) calledAfterRemoval = true;
        inCall = true;
        while (!release) Sleep(1);
    };
    auto command = driver.deviceCommand(1, [](FakeDeviceCommand& c) {
        for (int i = 0; i < 3; ++i) c.notifyProgress(i, 3);
    });
    command->addSink(&sink);
    command->start(command, false);
    ASSERT_TRUE(eventually([&] { return inCall.load(); }));
    std::thread remover([&] {
        command->removeSink(&sink);
        removed = true;
    });
    Sleep(20);
    EXPECT_FALSE(removed);  // still waiting for the call in progress
    release = true;
    remover.join();
    EXPECT_EQ(command->wait(), CommandFinished);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_FALSE(calledAfterRemoval);
}

}  // namespace
}  // namespace coretest
