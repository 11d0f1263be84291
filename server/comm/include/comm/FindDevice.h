// Finds the handset with a given MAC address on every local network at
// once, by a query to each adapter's directed broadcast address and to the
// multicast group, and yields its description.
#pragma once

#include <memory>
#include <string>

#include "comm/DeviceRecord.h"
#include "comm/HandsetMessage.h"

namespace comm {

// The query of one MAC address, as the handsets expect it.
std::string BuildFindQuery(const std::string& mac);

class FindDevice;

class FindDeviceServiceEvent : public CWUNTMessageParserEvent {
public:
    explicit FindDeviceServiceEvent(FindDevice* owner) : owner_(owner) {}
    void onMessage(const HandsetMessage& message) override;

private:
    FindDevice* owner_;
};

class FindDevice {
public:
    FindDevice(int waitSeconds, int attempts);
    ~FindDevice();
    FindDevice(const FindDevice&) = delete;
    FindDevice& operator=(const FindDevice&) = delete;

    // 0 when the handset answered (record filled), 1 when not, 2 when
    // aborted (both leave the record untouched).
    [[nodiscard]] int find(const std::string& mac, DeviceRecord& record);
    // From any thread: a running find returns 2 at once; without one
    // running, the next find does.
    void abort();

private:
    friend class FindDeviceServiceEvent;
    struct State;
    void onReply(const HandsetMessage& message);

    std::unique_ptr<State> state_;
};

}  // namespace comm
