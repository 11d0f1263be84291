// The driver framework with a fake driver on its real driver thread.
#include <gtest/gtest.h>

#include "FakeDriver.h"
#include "core/CommandException.h"
#include "platform/debug.h"
#include "platform/msgbox.h"
#include "testsupport/BoundedWait.h"

using comm::AbortedException;
using comm::Thread;

namespace coretest {
namespace {

// Turns a throw into text, so one comparison checks both that f threw and what it said. Only
// exceptions derived from std::exception are caught; another type passes through to the caller.
template <class F>
std::string thrownText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// The command's end state, waited for with a limit: a command that never
// ends fails the test with "<what> never ended" instead of hanging it.
inline int endOf(drv::Command& command, const std::string& what) {
    testsupport::awaitOrEnd(
        [&] {
            // The status is read once into a local, so the three comparisons judge the same value
            // even if the command moves on in between.
            const int state = command.status();
            return state == CommandFinished || state == CommandFailed || state == CommandCanceled;
        },
        what + " never ended");
    // The command has already ended here, so this only fetches the end state.
    return command.wait();
}

// Runs a search on the driver thread and waits for its end.
int search(FakeDriver& driver, FakeDriverCommand::Work work) {
    // The call blocks until the work has run, so work may capture the caller's locals by
    // reference. It needs a started driver and must not be used on the driver thread, which would
    // then wait for itself. An empty work is accepted and simply finishes.
    auto command = driver.driverCommand(std::move(work));
    command->start(command, true);
    return command->wait();
}

// The device is added and started on the driver thread, as a real search would do it. The id is
// written there and read here only after search has waited for the command.
int addStartedDevice(FakeDriver& driver) {
    int id = 0;
    search(driver, [&](FakeDriverCommand& c) {
        id = c.driver().nextDeviceId();
        c.driver().addDevice(id, u"Handset")->start();
    });
    return id;
}

// The driver is never started here: the device list, the states and the sinks work on the calling
// thread alone.
TEST(Drivers, DeviceListChangesReachTheDriverSinks) {
    FakeDriver driver;
    Recorder sink;
    driver.addSink(&sink);
    std::vector<int> ids{7, 8};
    // The vector arrives with 7 and 8 and must come back empty, which shows that idents replaces
    // the contents instead of appending.
    driver.idents(ids);
    EXPECT_TRUE(ids.empty());

    driver.addDevice(driver.nextDeviceId(), u"one");
    auto two = driver.addDevice(driver.nextDeviceId(), u"two");
    // The refused duplicate leaves no trace: the id list below is still 1 and 2, and the recorded
    // events hold just two additions.
    EXPECT_EQ(thrownText([&] { driver.addDevice(2, u"again"); }), "Driver already exists");
    driver.idents(ids);
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    driver.removeDevice(1);
    EXPECT_FALSE(driver.hasDevice(1));
    EXPECT_EQ(thrownText([&] { driver.getDevice(1); }), "Provider not exists");
    EXPECT_EQ(thrownText([&] { driver.removeDevice(1); }), "Device not exists");

    EXPECT_EQ(two->state(), ProviderSearching);
    // Device 2 is already in this state when it is set again.
    two->setState(ProviderSearching);
    two->setState(ProviderClosed);
    EXPECT_EQ(two->uid(), "2");
    EXPECT_EQ(two->name(), u"two");

    Recorder providerSink;
    two->addSink(&providerSink);
    two->notifyEntriesChanged(EntryChanged, 5);
    EXPECT_EQ(providerSink.events(), std::vector<std::string>{"entries 2 5"});
    EXPECT_EQ(sink.events(), (std::vector<std::string>{"devices 0 1", "devices 0 2", "devices 1 1", "devices 2 2",
                                                        "devices 3 2"}));

    // The device and the driver each have their own switch. Switching off silences the sinks,
    // whose counts stay at 1 and 5, but the state itself still changes to ProviderOpened.
    two->disableNotifications();
    two->notifyEntriesChanged(EntryAdded, 6);
    driver.disableNotifications();
    two->setState(ProviderOpened);
    EXPECT_EQ(providerSink.events().size(), 1u);
    EXPECT_EQ(sink.events().size(), 5u);
    EXPECT_EQ(two->state(), ProviderOpened);
}

TEST(Drivers, DeviceCommandsRunOnTheDriverThread) {
    FakeDriver driver;
    driver.start();
    const int id = addStartedDevice(driver);
    // Zero is not a valid Windows thread id, so a value still at 0 means the work never ran.
    DWORD ranOn = 0;
    auto download = driver.deviceCommand(id, [&](FakeDeviceCommand& c) {
        ranOn = GetCurrentThreadId();
        c.device()->data().schema().types().add("any", u"", 0);
    });
    download->start(download, true);
    // Waiting first makes it sound to read ranOn and the schema here, since both are written on
    // the driver thread.
    EXPECT_EQ(download->wait(), CommandFinished);
    EXPECT_NE(ranOn, 0u);
    EXPECT_NE(ranOn, GetCurrentThreadId());
    EXPECT_TRUE(driver.getDevice(id)->data().schema().types().has("any"));
    driver.stop();
    EXPECT_TRUE(driver.exited);
}

TEST(Drivers, CommandForARemovedDeviceIsRefusedAndStaysReady) {
    FakeDriver driver;
    driver.start();
    const int id = addStartedDevice(driver);
    // The command is created while the device still exists, so the refusal must come from the
    // lookup that start makes later.
    auto download = driver.deviceCommand(id);
    search(driver, [&](FakeDriverCommand& c) {
        c.driver().getDevice(id)->stop();
        c.driver().removeDevice(id);
    });
    EXPECT_EQ(thrownText([&] { download->start(download, true); }), "Provider not exists");
    EXPECT_EQ(download->status(), CommandReady);
    // A command that was never started has nothing to wait for: wait returns at once with Ready
    // instead of blocking.
    EXPECT_EQ(download->wait(), CommandReady);
}

// The driver's one thread serves the queues of its devices in the order in
// which their commands arrived, not one device's queue after the other.
TEST(Drivers, OneDriverThreadServesTwoDevicesInArrivalOrder) {
    FakeDriver driver(2);
    driver.start();
    const int first = addStartedDevice(driver), second = addStartedDevice(driver);
    std::atomic<bool> release{false};
    // The blocker holds the only driver thread until all four commands are queued. Without it, A1
    // could finish before B1 arrived, and the recorded order would prove nothing.
    auto blocker = driver.driverCommand([&](FakeDriverCommand&) {
        while (!release) Sleep(1);
    });
    blocker->start(blocker, false);
    std::mutex mutex;
    std::vector<std::string> order;
    auto named = [&](int id, std::string name) {
        // The name is captured by copy, because the parameter is gone by the time the command
        // runs; the mutex and the vector outlive the waits below.
        auto command = driver.deviceCommand(id, [&, name](FakeDeviceCommand&) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(name);
        });
        command->start(command, false);
        return command;
    };
    // Declarators are evaluated from left to right, so the commands arrive as A1, B1, A2, B2.
    // Serving one device's queue after the other would give A1, A2, B1, B2.
    auto a1 = named(first, "A1"), b1 = named(second, "B1"), a2 = named(first, "A2"), b2 = named(second, "B2");
    release = true;
    for (const auto& c : {a1, b1, a2, b2}) EXPECT_EQ(c->wait(), CommandFinished);
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "B1", "A2", "B2"}));
    driver.stop();
}

// A search on the driver thread drops a device whose queue holds commands:
// it must neither wait for itself nor leave the worker a queue that is gone.
TEST(Drivers, SearchDropsAVanishedDeviceWithQueuedCommands) {
    FakeDriver driver;
    Recorder driverSink;
    driver.addSink(&driverSink);
    driver.start();
    const int id = addStartedDevice(driver);

    // The two flags are a handshake: inSearch says that the search occupies the driver thread, and
    // go lets it drop the device once the commands are queued.
    std::atomic<bool> inSearch{false}, go{false};
    auto drop = driver.driverCommand([&](FakeDriverCommand& c) {
        inSearch = true;
        while (!go) Sleep(1);
        c.driver().getDevice(id)->stop();
        c.driver().removeDevice(id);
    });
    drop->start(drop, true);
    // Only after this do the device commands get queued, so neither can run before the device is
    // gone.
    ASSERT_TRUE(eventually([&] { return inSearch.load(); }));
    Recorder listener;
    auto listened = driver.deviceCommand(id);
    listened->addSink(&listener);
    listened->start(listened, true);
    auto second = driver.deviceCommand(id);
    second->start(second, false);
    go = true;

    EXPECT_EQ(drop->wait(), CommandFinished);
    EXPECT_EQ(listened->wait(), CommandCanceled);
    EXPECT_EQ(second->wait(), CommandCanceled);
    // Canceled has to mean that the work was not run at all, not that it was broken off halfway.
    EXPECT_EQ(listened->runs + second->runs, 0);
    // The device went away: the listening dialog hears of it.
    EXPECT_EQ(listener.events(), std::vector<std::string>{"finished 6"});
    EXPECT_FALSE(driver.hasDevice(id));
    EXPECT_EQ(driverSink.count("devices 1 " + std::to_string(id)), 1);

    // The worker goes on with the driver's own queue.
    EXPECT_EQ(search(driver, {}), CommandFinished);
    // No count may remain for commands of the dropped queue. It is polled because the worker may
    // settle it a moment after the search command has ended.
    EXPECT_TRUE(eventually([&] { return driver.worker().pendingCount() == 0; }));
    driver.stop();
}

void removeDeviceWithARunningCommand(const FakeDeviceCommand::Work& work);

// Also when the running command, cancelled, looks its device up: the queue
// is drained without the device map's lock.
TEST(Drivers, RemovingADeviceFromAnotherThreadDrainsItsQueueFirst) {
    const std::pair<const char*, FakeDeviceCommand::Work> works[] = {
        {"waits until cancelled", [](FakeDeviceCommand& c) { untilCancelled(c); }},
        {"looks its device up when cancelled",
         [](FakeDeviceCommand& c) {
             // untilCancelled leaves with AbortedException, and the handler then looks the device
             // up. If removeDevice held the map's lock while it waited for this command, each
             // would wait for the other forever.
             try {
                 untilCancelled(c);
             } catch (const AbortedException&) {
                 EXPECT_TRUE(c.device());
                 // Thrown on so that the command still ends Canceled, as the helper checks.
                 throw;
             }
         }},
    };
    for (const auto& [what, work] : works) {
        SCOPED_TRACE(what);
        removeDeviceWithARunningCommand(work);
    }
}

// Gives a device one running and one queued command, then removes it from outside the driver
// thread. The removal has to cancel the first, drop the second and return only when both have
// ended.
void removeDeviceWithARunningCommand(const FakeDeviceCommand::Work& work) {
    FakeDriver driver;
    driver.start();
    const int id = addStartedDevice(driver);
    Recorder listener;
    auto running = driver.deviceCommand(id, work);
    running->addSink(&listener);
    running->start(running, true);
    // Once this command is running it occupies the driver thread, so the next one is certain to
    // stay in the queue.
    ASSERT_TRUE(eventually([&] { return running->status() == CommandRunning; }));
    auto queued = driver.deviceCommand(id);
    queued->addSink(&listener);
    queued->start(queued, false);

    // The device is freed here: nothing else holds it.
    testsupport::finishWithin([&] { driver.removeDevice(id); },
                              "removing the device did not end: draining its queue waits for the running command");

    // The states are read with status and not with wait, because removeDevice must already have
    // drained the queue when it returns.
    EXPECT_EQ(running->status(), CommandCanceled);
    EXPECT_EQ(queued->status(), CommandCanceled);
    EXPECT_EQ(queued->runs, 0);
    // Both commands report to the same listener, so two cancellations are expected.
    EXPECT_EQ(listener.count("finished 6"), 2);
    EXPECT_TRUE(eventually([&] { return driver.worker().pendingCount() == 0; }));
    EXPECT_EQ(search(driver, {}), CommandFinished);
    driver.stop();
}

TEST(Drivers, StopCancelsDeviceCommandsSilentlyAndEndsTheThread) {
    FakeDriver driver;
    driver.start();
    const int a = addStartedDevice(driver);
    const int b = addStartedDevice(driver);
    Recorder listener;
    auto running = driver.deviceCommand(a, [](FakeDeviceCommand& c) { untilCancelled(c); });
    running->start(running, true);
    ASSERT_TRUE(eventually([&] { return running->status() == CommandRunning; }));
    // One command waits behind the running one on device a and two wait on device b, so stop has
    // to empty the queues of both devices.
    std::vector<std::shared_ptr<FakeDeviceCommand>> queued{driver.deviceCommand(a), driver.deviceCommand(b),
                                                           driver.deviceCommand(b)};
    for (const auto& c : queued) {
        c->addSink(&listener);
        c->start(c, false);
    }
    // The sink joins the running command only now, so an event from its start cannot land in a
    // listener that must stay empty.
    running->addSink(&listener);

    // Unlike removing a device, stopping the driver cancels without telling the sinks. The thread
    // has ended when this returns, so the states can be read without waiting.
    driver.stop();

    EXPECT_TRUE(driver.exited);
    EXPECT_EQ(running->status(), CommandCanceled);
    for (const auto& c : queued) {
        EXPECT_EQ(c->status(), CommandCanceled);
        EXPECT_EQ(c->runs, 0);
    }
    EXPECT_TRUE(listener.events().empty());
    // The vector starts with an id in it, so an empty result shows that stop has dropped the
    // devices as well.
    std::vector<int> ids{1};
    driver.idents(ids);
    EXPECT_TRUE(ids.empty());
    // A command can still be created after the stop; it is the start that fails.
    auto late = driver.driverCommand();
    EXPECT_EQ(thrownText([&] { late->start(late, true); }), "CommandProcessor has stopped");
}

// One way for the driver thread to die, with what it must leave behind: the box text has to match
// exactly, while the log line only has to occur somewhere in the captured log.
struct DeathCase {
    const char* name;
    std::function<void()> die;
    const char* boxText;
    const char* logLine;
};

// After an exception ends the driver thread, nothing serves its queues, the
// driver's nor its devices': what they held ends Canceled, and a later start
// fails at once.
TEST(Drivers, ExceptionOnTheDriverThreadMarksTheDriverDead) {
    // A standard exception is shown with its own text. A thrown int carries none, so a fixed
    // message takes its place.
    const DeathCase cases[] = {
        {"standard exception", [] { throw std::runtime_error("no COM"); }, "no COM", "[DRIVER THREAD]no COM"},
        {"other exception", [] { throw 7; }, "DRIVER: Unknown error", "[DRIVER THREAD][UNKNOWN]"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The two captures are declared before the driver and so are destroyed after it; whatever
        // its thread reports up to its end is still caught.
        platform::DebugCapture log;
        platform::MessageBoxCapture boxes;
        FakeDriver driver;
        std::atomic<bool> die{false};
        // The thread is held in its initial work until die is set, so the exception finds one
        // command in the driver's own queue and one in the device's.
        driver.initWork = [&] {
            while (!die) Sleep(1);
            tc.die();
        };
        driver.start();
        const int id = driver.nextDeviceId();
        // The device is added directly here, because addStartedDevice would wait for a thread that
        // is still held in initWork.
        driver.addDevice(id, u"Handset")->start();
        Recorder listener, deviceListener;
        auto queued = driver.driverCommand();
        queued->addSink(&listener);
        queued->start(queued, true);
        auto queuedForDevice = driver.deviceCommand(id);
        queuedForDevice->addSink(&deviceListener);
        queuedForDevice->start(queuedForDevice, true);
        die = true;

        // A bounded wait is used because a command forgotten in a dead queue would never end, and
        // a plain wait would hang the test.
        EXPECT_EQ(endOf(*queued, "the command queued for the dead driver"), CommandCanceled);
        EXPECT_EQ(listener.events(), std::vector<std::string>{"finished 6"});
        EXPECT_EQ(endOf(*queuedForDevice, "the command queued for a device of the dead driver"), CommandCanceled);
        EXPECT_EQ(queuedForDevice->runs, 0);
        EXPECT_EQ(deviceListener.events(), std::vector<std::string>{"finished 6"});
        // Polled, since the driver thread may set its mark only after the queued commands have
        // ended.
        ASSERT_TRUE(eventually([&] { return driver.isDead(); }));
        auto late = driver.driverCommand();
        EXPECT_EQ(thrownText([&] { late->start(late, true); }), "CommandProcessor has stopped");
        // The refused start changes nothing: the command is still Ready, not Failed or Canceled.
        EXPECT_EQ(late->status(), CommandReady);
        // Stopping must also work on a driver whose thread has already ended by itself.
        driver.stop();
        EXPECT_FALSE(driver.exited);  // skipped after the exception
        // One death shows exactly one box, however many commands were queued.
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, tc.boxText);
        EXPECT_EQ(boxes.boxes()[0].caption, "DRIVER: Thread Exception");
        EXPECT_EQ(boxes.boxes()[0].type, MB_OK);
        EXPECT_TRUE(log.contains(tc.logLine)) << log.text();
    }
}

// The state is written by driver threads and read by the apartment.
TEST(Drivers, DeviceStateIsSafeToReadWhileAnotherThreadWritesIt) {
    FakeDriver driver;
    auto device = driver.addDevice(1, u"one");
    // Silenced so that the 2000 state changes do not call sinks from the writer thread; the test
    // is about the state alone.
    driver.disableNotifications();
    std::atomic<bool> done{false};
    Thread writer([&] {
        // Odd steps set ProviderOpened. The last one, i = 1999, is odd, which is why that state is
        // expected after the join.
        for (int i = 0; i < 2000; ++i) device->setState(i % 2 ? ProviderOpened : ProviderClosed);
        done = true;
    });
    int seen = 0;
    while (!done) seen += device->state() == ProviderOpened;
    writer.join();
    EXPECT_EQ(device->state(), ProviderOpened);
    // How often the reader meets ProviderOpened depends on timing and may be zero, so no exact
    // count can be expected; the check mainly keeps the reads in use.
    EXPECT_GE(seen, 0);
}

}  // namespace
}  // namespace coretest
