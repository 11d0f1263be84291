// Handsets in network namespaces of their own, each behind one end of a
// veth pair whose other end the test's namespace holds: nothing reaches the
// machine's real interfaces. Needs root; the callers skip without it.
#pragma once

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "handsetsim/HandsetSimulator.h"

extern char** environ;

namespace netns {

// Runs ip(8) in the calling thread's network namespace.
inline bool ip(std::vector<std::string> arguments) {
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
        handsetsim::HandsetConfig config;
        config.mac = mac;
        return start(std::move(config));
    }
    // The same with a handset of the given kind (PIN, name, phone book); its
    // address and group are the namespace's.
    bool start(handsetsim::HandsetConfig config) {
        config_ = std::move(config);
        go_.set_value();
        return started_.get_future().get();
    }
    handsetsim::Counters counters() { return handset_->counters(); }
    handsetsim::HandsetSimulator& handset() { return *handset_; }

private:
    void run() {
        tid_.set_value(unshare(CLONE_NEWNET) == 0 ? gettid() : 0);
        go_.get_future().wait();
        const std::string device = "vb" + std::to_string(n_);
        bool ok = ip({"link", "set", "lo", "up"}) &&
                  ip({"addr", "add", address() + "/24", "brd", "+", "dev", device}) &&
                  ip({"link", "set", device, "up"});
        if (ok) {
            config_.ip = address();
            config_.multicastGroup = "239.51.51.51";
            handset_ = std::make_unique<handsetsim::HandsetSimulator>(config_);
        }
        started_.set_value(ok);
        stop_.get_future().wait();
        handset_.reset();
    }
    std::string address() const { return "10.71." + std::to_string(n_) + ".2"; }

    int n_;
    handsetsim::HandsetConfig config_;
    std::promise<pid_t> tid_;
    std::promise<void> go_;
    std::promise<bool> started_;
    std::promise<void> stop_;
    std::unique_ptr<handsetsim::HandsetSimulator> handset_;
    std::thread thread_;
};

}  // namespace netns
