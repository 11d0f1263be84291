#include "comm/FindDevice.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "comm/Adapters.h"
#include "comm/AnswerWait.h"
#include "comm/Logger.h"
#include "comm/NetworkSettings.h"
#include "comm/ThreadPrimitives.h"

namespace comm {

namespace {
// The wanted MAC address and the description of the handset that has it.
using DeviceAnswer = AnswerWait<std::string, DeviceRecord>;
}  // namespace

struct FindDevice::State {
    int waitSeconds;
    int attempts;
    // An abort without a search running ends the next one.
    DeviceAnswer answer{DeviceAnswer::EarlyAbort::EndsTheNext};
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
    // An answer is judged before it is taken, so that a malformed one does
    // not end the search while a sound answer may still come.
    state_->answer.offer([&](const std::string& wantedMac, DeviceRecord& answer) {
        if (mac.empty() || strcasecmp(mac.c_str(), wantedMac.c_str()) != 0) return false;
        if (!IsDottedQuad(record.ipAddress)) {
            NV_ERROR_LINE("[FIND DEVICE]") << "[FIND DEVICE ANSWER] not an IPv4 address from " << message.address
                                           << std::endl;
            return false;
        }
        answer = std::move(record);
        return true;
    });
}

void FindDevice::abort() { state_->answer.abort(); }

int FindDevice::find(const std::string& mac, DeviceRecord& record) {
    state_->answer.begin(mac);
    struct Endpoint {
        std::unique_ptr<Sock> sock;
        std::string broadcast;
    };
    FindDeviceServiceEvent event(this);
    FindDeviceReaderSink sink(&event);
    std::vector<Endpoint> endpoints;
    for (const auto& adapter : EnumerateAdapters()) {
        auto sock = std::make_unique<Sock>(SockProtocol::Udp, SockRole::Server, 0, adapter.ipAddress);
        sock->addListener(&sink);
        // A socket that did not open fails its sends; the other adapters
        // still ask.
        (void)sock->open();
        endpoints.push_back({std::move(sock), adapter.broadcastAddress});
    }
    const ByteBuffer query = BuildXmlMessage(MessageQuery, BuildFindQuery(mac));
    const auto outcome = state_->answer.exchange(state_->attempts, state_->waitSeconds, [&] {
        for (auto& endpoint : endpoints) {
            endpoint.sock->send({query, kHandsetDiscoveryPort, endpoint.broadcast});
            endpoint.sock->send({query, kHandsetDiscoveryPort, GetMulticastAddress()});
        }
    }, record);
    for (auto& endpoint : endpoints) endpoint.sock->removeListener(&sink);
    switch (outcome) {
        case DeviceAnswer::Outcome::Answered:
            return 0;
        case DeviceAnswer::Outcome::Unanswered:
            return 1;
        case DeviceAnswer::Outcome::Aborted:
            break;
    }
    return 2;
}

}  // namespace comm
