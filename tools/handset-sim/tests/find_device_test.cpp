/*
 * Searches for simulated handsets by MAC address over loopback, then checks the adapter list and
 * multicast settings that such a search relies on. In the handset tests LoopbackNet comes first,
 * since it injects the adapter and sets the group address. find returns 0 when the handset is
 * found, 1 when it is not and 2 after an abort; the "untouched" marks show that the record is left
 * alone on failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LoopbackNet.h"
#include "comm/Adapters.h"
#include "comm/FindDevice.h"
#include "comm/NetworkSettings.h"
#include "handsetsim/HandsetSimulator.h"
#include "testsupport/Sandbox.h"

using comm::ByteToHex;
using comm::DeviceRecord;
using comm::EnumerateAdapters;
using comm::FindAdapterForAddress;
using comm::FindDevice;
using comm::GetMulticastAddress;
using comm::GetMulticastTTL;
using comm::kMulticastKey;

namespace {

using namespace std::chrono_literals;

TEST(FindDevice, PresentMacIsFoundWithoutRegardToCase) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:ab:cd:ef");
    config.friendlyName = "M\xc3\xbcller";  // UTF-8; travels as ISO-8859-1
    config.e164 = "4711";
    config.passwordActive = true;
    handsetsim::HandsetSimulator handset(config);
    DeviceRecord record;
    EXPECT_EQ(FindDevice(2, 2).find("00:01:3E:AB:CD:EF", record), 0);
    EXPECT_EQ(record.ipAddress, config.ip);
    EXPECT_EQ(record.friendlyName, u"M\u00fcller");
    EXPECT_EQ(record.e164, "4711");
    EXPECT_TRUE(record.passwordProtected);
}

TEST(FindDevice, AbsentMacIsNotFoundAndEachAttemptSendsBroadcastAndGroup) {
    LoopbackNet net;
    // Checked first because the count of queries below holds only if the search uses the group
    // address on which this handset listens.
    ASSERT_EQ(GetMulticastAddress(), net.group());
    handsetsim::HandsetSimulator handset(net.config(1, "00:01:3e:00:00:01"));
    DeviceRecord record;
    record.e164 = "untouched";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindDevice(1, 2).find("00:01:3e:00:00:02", record), 1);
    // Two attempts of one second should take about two seconds; 200 ms are allowed for timer
    // inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1800ms);
    EXPECT_EQ(record.e164, "untouched");
    const auto counters = handset.counters();
    EXPECT_EQ(counters.queries, 4) << "two attempts, each to the broadcast and the group address";
    EXPECT_EQ(counters.answers, 0);
}

TEST(FindDevice, AnAnswerForAnotherMacIsNotTaken) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    config.misbehave.answerEveryQuery = true;
    handsetsim::HandsetSimulator handset(config);
    DeviceRecord record;
    record.e164 = "untouched";
    EXPECT_EQ(FindDevice(1, 1).find("00:01:3e:00:00:02", record), 1);
    EXPECT_EQ(record.e164, "untouched");
    // Without this check a handset that stayed silent would pass too, since find returns 1 in both
    // cases.
    EXPECT_GE(handset.counters().answers, 1) << "the handset did answer, with its own MAC";
}

// A malformed answer is dropped and the search goes on to the sound one
// that follows it, instead of ending with an address nobody can reach.
TEST(FindDevice, AnAnswerWhoseAddressIsNoIpv4LiteralIsDroppedAndTheSearchGoesOn) {
    LoopbackNet net;
    for (const char* address : {"handset.invalid", "localhost", "127.1", "127.0.0.1 ", ""}) {
        SCOPED_TRACE(address);
        auto config = net.config(1, "00:01:3e:00:00:01");
        config.misbehave.firstAnswerAddress = address;
        handsetsim::HandsetSimulator handset(config);
        DeviceRecord record;
        // With a single attempt, the sound answer has to be taken within the same wait that the
        // malformed one interrupted.
        EXPECT_EQ(FindDevice(2, 1).find("00:01:3e:00:00:01", record), 0);
        EXPECT_EQ(record.ipAddress, config.ip);
    }
}

TEST(FindDevice, SilentHandsetAndNoAttempts) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    config.misbehave.silent = true;
    handsetsim::HandsetSimulator handset(config);
    DeviceRecord record;
    EXPECT_EQ(FindDevice(1, 1).find(config.mac, record), 1);
    const auto start = std::chrono::steady_clock::now();
    // No attempts means no waiting: the call must return well before the five seconds that a
    // single attempt could last.
    EXPECT_EQ(FindDevice(5, 0).find(config.mac, record), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// The first find looks for an absent MAC, so it cannot succeed before the abort; left alone it
// would run for three attempts of five seconds, and the limit of 3 s shows that the abort cut it
// short.
TEST(FindDevice, AnAbortEndsTheRunningFindOrTheNextOne) {
    LoopbackNet net;
    handsetsim::HandsetSimulator handset(net.config(1, "00:01:3e:00:00:01"));
    FindDevice finder(5, 3);
    DeviceRecord record;
    record.e164 = "untouched";
    const auto start = std::chrono::steady_clock::now();
    std::thread aborter([&] {
        std::this_thread::sleep_for(200ms);
        finder.abort();
    });
    EXPECT_EQ(finder.find("00:01:3e:00:00:02", record), 2);
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(record.e164, "untouched");
    // An abort while none runs ends the next find; the one after that runs.
    finder.abort();
    // This MAC is present, so the result 2 can come only from the stored abort. The next call
    // finds the handset, which shows that the abort was used up.
    EXPECT_EQ(finder.find("00:01:3e:00:00:01", record), 2);
    EXPECT_EQ(record.e164, "untouched");
    EXPECT_EQ(finder.find("00:01:3e:00:00:01", record), 0);
    EXPECT_EQ(record.ipAddress, handset.config().ip);
}

// An empty adapter list leaves no address to send from, and the search reports not found rather
// than an error.
TEST(FindDevice, NoAdaptersSendsNothing) {
    platform::ScopedAdapterList none({});
    DeviceRecord record;
    EXPECT_TRUE(EnumerateAdapters().empty());
    EXPECT_EQ(FindDevice(1, 1).find("00:01:3e:00:00:01", record), 1);
}

TEST(Adapters, InjectedListAndTheLooseAddressMatch) {
    // Two entries share a name but differ in address; they must stay separate, so three adapters
    // are expected.
    platform::ScopedAdapterList list({{"eth-test", "192.168.1.10", "255.255.255.0", "192.168.1.1", {0, 1, 0x3e, 0xa, 0xb, 0xc}},
                                      {"eth-test", "10.0.0.1", "255.0.0.0", "10.0.0.254", {0, 1, 0x3e, 0xa, 0xb, 0xc}},
                                      {"unset", "0.0.0.0", "0.0.0.0", "0.0.0.0", {}}});
    const auto adapters = EnumerateAdapters();
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].broadcastAddress, "192.168.1.255");
    EXPECT_EQ(adapters[0].gateway, "192.168.1.1");
    EXPECT_EQ(adapters[0].macAddress, "00:01:3e:0a:0b:0c");
    EXPECT_EQ(adapters[1].ipAddress, "10.0.0.1");
    EXPECT_EQ(adapters[1].broadcastAddress, "10.255.255.255");
    EXPECT_EQ(adapters[2].broadcastAddress, "255.255.255.255");
    EXPECT_TRUE(FindAdapterForAddress("192.168.1.50"));
    {
        platform::ScopedAdapterList only({{"eth", "10.0.0.1", "255.0.0.0", "0.0.0.0", {}}});
        EXPECT_FALSE(FindAdapterForAddress("192.168.1.50"));
        EXPECT_TRUE(FindAdapterForAddress("10.20.30.40"));
    }
    EXPECT_EQ(ByteToHex(0x0f), "0f");
    EXPECT_EQ(ByteToHex(0xA0), "a0");
}

}  // namespace

namespace {

void setUserValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kMulticastKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

TEST(MulticastSetting, DefaultsAndTheLengthLimit) {
    // LoopbackNet leaves a MulticastAddress behind in the user's settings, which would hide the
    // defaults checked first.
    testsupport::useOwnRegistry();  // the test lists whole keys
    EXPECT_EQ(GetMulticastAddress(), "239.51.51.51");
    EXPECT_EQ(GetMulticastTTL(), 3u);
    // The longest dotted IPv4 address has 15 characters, so one of 16 falls back to the default
    // instead of being cut short.
    setUserValue("MulticastAddress", REG_SZ, "239.100.100.1001", 17);  // 16 characters: not taken
    EXPECT_EQ(GetMulticastAddress(), "239.51.51.51");
    setUserValue("MulticastAddress", REG_SZ, "239.1.2.3", 10);
    EXPECT_EQ(GetMulticastAddress(), "239.1.2.3");
    const DWORD ttl = 7;
    setUserValue("MulticastTTL", REG_DWORD, &ttl, sizeof ttl);
    EXPECT_EQ(GetMulticastTTL(), 7u);
}

}  // namespace
