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
#include "handsetsim/HandsetSimulator.h"

extern char** environ;

namespace {

// Runs ip(8) in the calling thread's network namespace.
bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A thread in a network namespace of its own that plays one handset there.
class HandsetInNamespace {
public:
    explicit HandsetInNamespace(int n) : n_(n), thread_([this] { run(); }) {}
    ~HandsetInNamespace() {
        stop_.set_value();
        thread_.join();
    }
    // The thread id, a name of its namespace for ip(8); 0 when unshare failed.
    pid_t tid() { return tid_.get_future().get(); }
    // Addresses the namespace's end of the pair and starts the handset.
    bool start(const std::string& mac) {
        mac_ = mac;
        go_.set_value();
        return started_.get_future().get();
    }
    handsetsim::Counters counters() { return handset_->counters(); }

private:
    void run() {
        tid_.set_value(unshare(CLONE_NEWNET) == 0 ? gettid() : 0);
        go_.get_future().wait();
        const std::string device = "vb" + std::to_string(n_);
        bool ok = ip({"link", "set", "lo", "up"}) &&
                  ip({"addr", "add", address() + "/24", "brd", "+", "dev", device}) &&
                  ip({"link", "set", device, "up"});
        if (ok) {
            handsetsim::HandsetConfig config;
            config.mac = mac_;
            config.ip = address();
            config.multicastGroup = "239.51.51.51";
            handset_ = std::make_unique<handsetsim::HandsetSimulator>(config);
        }
        started_.set_value(ok);
        stop_.get_future().wait();
        handset_.reset();
    }
    std::string address() const { return "10.71." + std::to_string(n_) + ".2"; }

    int n_;
    std::string mac_;
    std::promise<pid_t> tid_;
    std::promise<void> go_;
    std::promise<bool> started_;
    std::promise<void> stop_;
    std::unique_ptr<handsetsim::HandsetSimulator> handset_;
    std::thread thread_;
};

TEST(FindDeviceInNamespace, FindsEachHandsetBehindItsOwnAdapter) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces and veth pairs";
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
    if (!ip({"link", "set", "lo", "up"})) GTEST_SKIP() << "ip(8) does not work here";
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
