// The discovery run: the find-all query, three times a second apart, from
// every local adapter to its directed broadcast address and to the group;
// each handset that answers is reported once, then the end of the run.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "DiscoverySink.h"
#include "comm/DeviceRecord.h"
#include "comm/HandsetMessage.h"
#include "comm/ThreadPrimitives.h"

// The query that every handset answers with its description.
comm::ByteBuffer BuildFindAllQuery();

// The handsets of the current or last run, by MAC address.
struct FoundTable {
    comm::Mutex lock;
    std::map<std::string, comm::DeviceRecord> records;
};

class DiscoveryServiceEvent : public comm::CWUNTMessageParserEvent {
public:
    DiscoveryServiceEvent(FoundTable& found, DiscoverySink& sink) : found_(found), sink_(sink) {}
    void onMessage(const comm::HandsetMessage& message) override;

private:
    FoundTable& found_;
    DiscoverySink& sink_;
};

// A datagram that cannot be read is logged and dropped; the socket goes on
// receiving.
class DiscoveryReaderSink : public comm::HandsetReaderSink {
public:
    using comm::HandsetReaderSink::HandsetReaderSink;
};

// How the engine reaches its running monitor: stop is set under the lock
// and the condition notified, so a release never waits out the run.
struct MonitorControl {
    comm::TimedMutex lock;
    comm::Condition condition;
    bool stop = false;
};

class DiscoveryMonitor {
public:
    DiscoveryMonitor(int waitSeconds, int rounds, FoundTable& found, DiscoverySink& sink,
                     std::shared_ptr<MonitorControl> control, std::atomic<bool>& running)
        : waitSeconds_(waitSeconds),
          rounds_(rounds),
          found_(&found),
          sink_(&sink),
          control_(std::move(control)),
          running_(&running) {}
    void operator()();

private:
    // False when stopped before the end of its rounds.
    bool run();

    int waitSeconds_;
    int rounds_;
    FoundTable* found_;
    DiscoverySink* sink_;
    std::shared_ptr<MonitorControl> control_;
    std::atomic<bool>* running_;
};

class Discovery {
public:
    explicit Discovery(DiscoverySink& sink);
    // Stops a run and waits for its thread, which then ends within moments.
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Throws std::runtime_error "Previous call to Discovery has not
    // finished!" while a run goes on, or the reason a run could not start.
    void start();
    bool macExists(const std::string& mac);
    // Throws std::out_of_range for a MAC the last run did not find.
    comm::DeviceRecord getDeviceRecord(const std::string& mac);
    void stop();
    bool isRunning() const { return running_; }

private:
    std::shared_ptr<MonitorControl> control_;
    std::unique_ptr<comm::Thread> monitorThread_;
    FoundTable found_;
    std::atomic<bool> running_{false};
    DiscoverySink& sink_;
};
