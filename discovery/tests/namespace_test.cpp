// A discovery run and a login across two adapters that lead to handsets in
// network namespaces of their own, all made by this test: the group
// datagrams must leave by every adapter, not by the one a route picks.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "HandsetNamespaces.h"
#include "SandrikSupport.h"
#include "comm/Adapters.h"
#include "comm/NetworkSettings.h"
#include "platform/net.h"
#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"

using comm::EnumerateAdapters;
using comm::GetMulticastAddress;
using comm::HandsetLogonConstant;

using namespace sandrik;
using namespace sandriktest;

namespace {

TEST(DiscoveryInNamespaces, EveryAdapterSendsToItsBroadcastAndToTheGroup) {
    // It moves its process into a network namespace of its own.
    NV_TEST_ALONE_IN_PROCESS();
    testsupport::useOwnRegistry();  // the default group, not one an earlier test set
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces and veth pairs";
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
    if (!netns::ip({"link", "set", "lo", "up"})) GTEST_SKIP() << "ip(8) does not work here";
    // The namespace's adapters are the test's own.
    const platform::ScopedAdapterList machine(platform::kMachineAdapters);
    netns::HandsetInNamespace first(1), second(2);
    for (int n : {1, 2}) {
        auto& handset = n == 1 ? first : second;
        const pid_t tid = handset.tid();
        ASSERT_NE(tid, 0);
        const std::string local = "va" + std::to_string(n), remote = "vb" + std::to_string(n);
        ASSERT_TRUE(
            netns::ip({"link", "add", local, "type", "veth", "peer", "name", remote, "netns", std::to_string(tid)}));
        ASSERT_TRUE(netns::ip({"addr", "add", "10.71." + std::to_string(n) + ".1/24", "brd", "+", "dev", local}));
        ASSERT_TRUE(netns::ip({"link", "set", local, "up"}));
    }
    ASSERT_TRUE(first.start("00:01:3e:00:00:01"));
    ASSERT_TRUE(second.start("00:01:3e:00:00:02"));
    ASSERT_EQ(EnumerateAdapters().size(), 2u);
    ASSERT_EQ(GetMulticastAddress(), "239.51.51.51");

    Client client;
    ASSERT_EQ(client->Gimme(0), S_OK);
    ASSERT_TRUE(pumpUntil(
        [&] { return client.sink().count(dispid::OnFinished) + client.sink().count(dispid::OnError) > 0; }));
    auto found = client.sink().found();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::u16string>{u"00:01:3e:00:00:01", u"00:01:3e:00:00:02"}));
    EXPECT_EQ(client.sink().count(dispid::OnFinished), 1);
    EXPECT_EQ(first.counters().queries, 6) << "three rounds, to the broadcast address and to the group";
    EXPECT_EQ(second.counters().queries, 6);

    EXPECT_EQ(client->Login(platform::Bstr("00:01:3e:00:00:02").get(), platform::Bstr("").get(),
                            platform::Bstr(HandsetLogonConstant()).get(), 9),
              S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !client.sink().logins().empty(); }));
    EXPECT_EQ(client.sink().logins().front(), LoginOK);
    EXPECT_EQ(second.counters().logons, 1);
}

}  // namespace
