#include "comm/FindDevice.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "comm/Adapters.h"
#include "comm/NetworkSettings.h"
#include "comm/ThreadPrimitives.h"

struct FindDevice::State {
    int waitSeconds;
    int attempts;
    TimedMutex mutex;
    Condition condition;
    // Guarded by mutex.
    DeviceRecord record;
    std::string wantedMac;
    bool waiting = false;
    bool found = false;
    bool aborted = false;
};

std::string BuildFindQuery(const std::string& mac) { return "<MAC_ADDRESS>" + mac + "</MAC_ADDRESS>"; }

void FindDeviceServiceEvent::onMessage(const HandsetMessage& message) { owner_->onReply(message); }

FindDevice::FindDevice(int waitSeconds, int attempts) : state_(std::make_unique<State>()) {
    state_->waitSeconds = waitSeconds;
    state_->attempts = attempts;
}

FindDevice::~FindDevice() = default;

void FindDevice::onReply(const HandsetMessage& message) {
    if (message.type != MessageDeviceDescription) return;
    const char* text = reinterpret_cast<const char*>(message.payload.data());
    const std::string xml(text, strnlen(text, static_cast<std::size_t>(message.payload.size())));
    DeviceRecord record;
    std::string mac;
    ParseDeviceRecord(xml, record, mac);
    TimedMutex::scoped_lock lock(state_->mutex);
    if (!state_->waiting || mac.empty() || strcasecmp(mac.c_str(), state_->wantedMac.c_str()) != 0) return;
    state_->record = std::move(record);
    state_->found = true;
    state_->condition.notifyAll();
}

bool FindDevice::waitForAnswer(DeviceRecord& record) {
    const Deadline deadline = deadlineAfterSeconds(state_->waitSeconds);
    TimedMutex::scoped_lock lock(state_->mutex);
    while (!state_->found && !state_->aborted) {
        if (!state_->condition.timedWait(lock, deadline)) break;
    }
    if (state_->found && !state_->aborted) record = state_->record;
    return state_->found || state_->aborted;
}

void FindDevice::abort() {
    TimedMutex::scoped_lock lock(state_->mutex);
    state_->aborted = true;
    state_->condition.notifyAll();
}

int FindDevice::find(const std::string& mac, DeviceRecord& record) {
    {
        TimedMutex::scoped_lock lock(state_->mutex);
        state_->wantedMac = mac;
        state_->found = false;
        state_->waiting = true;
    }
    struct Endpoint {
        std::unique_ptr<Sock> sock;
        std::string broadcast;
    };
    FindDeviceServiceEvent event(this);
    FindDeviceReaderSink sink(&event);
    std::vector<Endpoint> endpoints;
    for (const auto& adapter : EnumerateAdapters()) {
        auto sock = std::make_unique<Sock>("UDP", false, 0, adapter.ipAddress);
        sock->addListener(&sink);
        sock->open();
        endpoints.push_back({std::move(sock), adapter.broadcastAddress});
    }
    const ByteBuffer query = BuildXmlMessage(MessageQuery, BuildFindQuery(mac));
    bool found = false;
    for (int attempt = 0; attempt < state_->attempts && !found; ++attempt) {
        // Sent without the state's lock, which the answer's handler takes.
        for (auto& endpoint : endpoints) {
            endpoint.sock->send({query, kHandsetDiscoveryPort, endpoint.broadcast});
            endpoint.sock->send({query, kHandsetDiscoveryPort, GetMulticastAddress()});
        }
        found = waitForAnswer(record);
    }
    for (auto& endpoint : endpoints) endpoint.sock->removeListener(&sink);
    endpoints.clear();
    TimedMutex::scoped_lock lock(state_->mutex);
    state_->waiting = false;
    if (state_->aborted) {
        state_->aborted = false;
        return 2;
    }
    return found ? 0 : 1;
}
