// The server singleton: its drivers, their start and stop, and its lifetime
// under the server references.
#include <gtest/gtest.h>

#include "FakeDriver.h"
#include "core/ServerSingleton.h"
#include "platform/debug.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace coretest {
namespace {

// The server builds the drivers itself, so they report through this shared list instead of to a
// test that holds them. Entries pile up across servers, and a test clears the list before the step
// whose events it compares.
std::vector<std::string> journal;

// A driver that only notes when it starts and stops.
class NotingDriver : public abstract::Driver {
public:
    NotingDriver(std::string key, bool failStop) : key_(std::move(key)), failStop_(failStop) {}
    // A "release" entry shows that the last shared pointer to the driver is gone, which tells
    // letting go of a driver apart from stopping it.
    ~NotingDriver() override { journal.push_back("release " + key_); }
    std::shared_ptr<drv::Command> getDeviceListCommand() override { return nullptr; }
    std::shared_ptr<abstract::Device> getDevice(int) override { throw std::runtime_error("Provider not exists"); }
    void idents(std::vector<int>& ids) const override { ids.clear(); }
    bool hasDevice(int) const override { return false; }
    void start() override { journal.push_back("start " + key_); }
    void stop() override {
        journal.push_back("stop " + key_);
        if (failStop_) throw std::runtime_error("stop failed");
    }
    void addSink(AB::ProvidersSink*) override {}
    void removeSink(AB::ProvidersSink*) override {}

private:
    std::string key_;
    bool failStop_;
};

// Lists the seven keys in an order that is not alphabetical, so that start order and key order can
// be told apart: DeviceWAB starts first but stops sixth. The driver whose key equals failing
// throws from stop(), after it has noted the call.
DriverTable notingTable(const std::string& failing = "") {
    DriverTable table;
    for (const char* key : {"DeviceWAB", "DeviceOutlook", "DeviceWLAN", "DeviceKTL410-420", "DeviceKTL500",
                            "DeviceTemporaryStorage", "DeviceBorealis"}) {
        std::string k = key;
        // The factory captures both strings by value because it runs when a server is acquired,
        // after this function has returned.
        table.push_back({k, [k, failing](int capacity) {
                             EXPECT_EQ(capacity, 1);
                             return std::make_shared<NotingDriver>(k, k == failing);
                         }});
    }
    return table;
}

TEST(ServerSingleton, StartsInTableOrderAndStopsEveryDriverInKeyOrderEvenWhenOneFails) {
    replaceDriverTableForTests(notingTable("DeviceKTL500"));
    platform::DebugCapture log;
    journal.clear();
    acquireServer();
    EXPECT_EQ(journal, (std::vector<std::string>{"start DeviceWAB", "start DeviceOutlook", "start DeviceWLAN",
                                                 "start DeviceKTL410-420", "start DeviceKTL500",
                                                 "start DeviceTemporaryStorage", "start DeviceBorealis"}));
    EXPECT_TRUE(log.contains("[TOVU Server started ver. 2.1.1]"));
    auto& server = ServerSingleton::instance();
    EXPECT_EQ(server.keys().size(), 7u);
    EXPECT_TRUE(server.hasDriver("DeviceWLAN"));
    EXPECT_FALSE(server.hasDriver("devicewlan"));
    EXPECT_FALSE(server.hasDevice("DeviceNone", 1));
    try {
        server.getDriver("DeviceNone");
        FAIL();
    } catch (const ServerException& e) {
        EXPECT_STREQ(e.what(), "Provider with type: not found");
    }
    auto first = server.getDriver("DeviceWAB");
    try {
        server.addDriver("DeviceWAB", std::make_shared<NotingDriver>("again", false));
        FAIL();
    } catch (const ServerException& e) {
        EXPECT_STREQ(e.what(), "Driver already exists");
    }
    EXPECT_EQ(server.getDriver("DeviceWAB"), first);
    // Gives up the test's own reference. Held any longer, it would keep the driver alive past the
    // last releaseServer(), and "release DeviceWAB" would be missing from the journal compared
    // below.
    first.reset();
    // Drops the start entries and the "release again" of the refused driver, so the next check
    // sees only what the second reference causes.
    journal.clear();
    // The count goes from 1 to 2 and back to 1, and neither step may start or stop a driver.
    acquireServer();
    releaseServer();
    EXPECT_TRUE(journal.empty());

    releaseServer();
    EXPECT_FALSE(ServerSingleton::exists());
    // Two passes, both in key order: every driver is stopped before the first is let go, and the
    // throw from DeviceKTL500 prevents neither the later stops nor its own release.
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "stop DeviceBorealis", "stop DeviceKTL410-420", "stop DeviceKTL500", "stop DeviceOutlook",
                           "stop DeviceTemporaryStorage", "stop DeviceWAB", "stop DeviceWLAN", "release DeviceBorealis",
                           "release DeviceKTL410-420", "release DeviceKTL500", "release DeviceOutlook",
                           "release DeviceTemporaryStorage", "release DeviceWAB", "release DeviceWLAN"}));
    EXPECT_TRUE(log.contains("ERROR OCCURED DURING STOPPING DRIVER: DeviceKTL500"));
    const auto text = log.text();
    EXPECT_LT(text.find("ERROR OCCURED"), text.find("[TOVU Server stopped]"));
    // Needed besides the order check: find() gives npos, the largest value, for a missing text, so
    // the comparison alone would pass without the stop line.
    EXPECT_NE(text.find("[TOVU Server stopped]"), std::string::npos);

    // A later reference makes a new server.
    journal.clear();
    acquireServer();
    EXPECT_EQ(journal.size(), 7u);
    releaseServer();
    releaseServer();  // a count of 0 is left alone
    EXPECT_EQ(serverReferences(), 0);
}

TEST(ServerSingleton, ADriverThatFailsToStartLeavesNoServerAndNoRunningDriver) {
    auto table = notingTable();
    // Index 3 is DeviceKTL410-420, so WAB, Outlook and WLAN come before the failure in the table
    // and have to be undone.
    table[3].create = [](int) -> std::shared_ptr<abstract::Driver> { throw std::runtime_error("no port"); };
    replaceDriverTableForTests(table);
    journal.clear();
    EXPECT_THROW(acquireServer(), std::runtime_error);
    EXPECT_FALSE(ServerSingleton::exists());
    // The failed call must not leave its reference counted, or the count would claim a server that
    // does not exist.
    EXPECT_EQ(serverReferences(), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "stop DeviceWAB"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "release DeviceWLAN"), 1);
    EXPECT_THROW(ServerSingleton::instance(), std::runtime_error);
}

TEST(ServerSingleton, DriversNotBuiltAreLeftOutAndTheTableIsFixedWhileAServerLives) {
    DriverTable table{{"DeviceWAB", nullptr}, {"DeviceWLAN", makeDriver<FakeDriverWithCapacity>}};
    replaceDriverTableForTests(table);
    acquireServer();
    EXPECT_EQ(ServerSingleton::instance().keys(), std::vector<std::string>{"DeviceWLAN"});
    EXPECT_THROW(replaceDriverTableForTests({}), std::logic_error);
    try {
        getDevice("DeviceWLAN", 3);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Provider not exists");
    }
    EXPECT_FALSE(deviceExists("DeviceWLAN", 3));
    releaseServer();
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// The last release stops the server; one still alive when the process
// ends is reported, and the exit completes.
TEST(ServerSingletonDeathTest, AServerLeftAtExitIsReportedAndTheExitCompletes) {
    // Made before the server state, so it goes after it and sees its report.
    struct ExitReport {
        platform::DebugCapture capture;
        // EXPECT_EXIT matches its pattern against the stderr of the child process, so the captured
        // text has to be written there.
        ~ExitReport() { std::fputs(capture.text().c_str(), stderr); }
    };
    // The statement runs in a child process, so the parent keeps no server from it. std::exit is
    // needed because it destroys static objects, which is when the report is made.
    EXPECT_EXIT(
        {
            static ExitReport report;
#if defined(__SANITIZE_ADDRESS__)
            __lsan_disable();  // the server is left behind on purpose
#endif
            replaceDriverTableForTests({{"DeviceWLAN", makeDriver<FakeDriverWithCapacity>}});
            acquireServer();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "server still running at unload");
}

}  // namespace
}  // namespace coretest
