// Two adapters, each leading to one handset in a network namespace of its
// own, all inside namespaces this test makes: nothing reaches the machine's
// real interfaces.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "comm/Adapters.h"
#include "comm/FindDevice.h"
#include "comm/TaskRequest.h"
#include "HandsetNamespaces.h"
#include "handsetsim/HandsetSimulator.h"
#include "platform/net.h"
#include "testsupport/OwnProcess.h"

using comm::DeviceRecord;
using comm::EnumerateAdapters;
using comm::FindDevice;
using comm::kDirectoryExchangeTask;
using comm::TaskRequest;
using comm::TaskRequestOK;

namespace {

using namespace netns;

TEST(FindDeviceInNamespace, FindsEachHandsetBehindItsOwnAdapter) {
    // It moves its process into a network namespace of its own.
    NV_TEST_ALONE_IN_PROCESS();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces and veth pairs";
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
    if (!ip({"link", "set", "lo", "up"})) GTEST_SKIP() << "ip(8) does not work here";
    // The namespace's adapters are the test's own.
    const platform::ScopedAdapterList machine(platform::kMachineAdapters);
    HandsetInNamespace first(1), second(2);
    for (auto* handset : {&first, &second}) {
        const pid_t tid = handset->tid();
        ASSERT_NE(tid, 0);
        const int n = handset == &first ? 1 : 2;
        const std::string local = "va" + std::to_string(n), remote = "vb" + std::to_string(n);
        ASSERT_TRUE(ip({"link", "add", local, "type", "veth", "peer", "name", remote, "netns", std::to_string(tid)}));
        ASSERT_TRUE(ip({"addr", "add", "10.71." + std::to_string(n) + ".1/24", "brd", "+", "dev", local}));
        ASSERT_TRUE(ip({"link", "set", local, "up"}));
    }
    ASSERT_TRUE(first.start("00:01:3e:00:00:01"));
    ASSERT_TRUE(second.start("00:01:3e:00:00:02"));

    const auto adapters = EnumerateAdapters();
    ASSERT_EQ(adapters.size(), 2u) << "the two veth ends, read from the system";
    EXPECT_EQ(adapters[0].broadcastAddress, "10.71.1.255");
    EXPECT_EQ(adapters[1].broadcastAddress, "10.71.2.255");

    DeviceRecord record;
    ASSERT_EQ(FindDevice(1, 3).find("00:01:3E:00:00:02", record), 0);
    EXPECT_EQ(record.ipAddress, "10.71.2.2");
    ASSERT_EQ(FindDevice(1, 3).find("00:01:3e:00:00:01", record), 0);
    EXPECT_EQ(record.ipAddress, "10.71.1.2");
    // Each handset heard the queries on its own adapter. How many depends on
    // timing: a find ends as soon as its handset answers.
    EXPECT_GE(first.counters().queries, 1);
    EXPECT_GE(second.counters().queries, 1);
    EXPECT_EQ(FindDevice(1, 1).find("00:01:3e:00:00:03", record), 1);

    std::uint16_t port = 0;
    EXPECT_EQ(TaskRequest(2, 2).request("10.71.2.2", kDirectoryExchangeTask, port), TaskRequestOK);
    EXPECT_NE(port, 0);
}

}  // namespace
