#include "Discovery.h"

#include <cstring>
#include <vector>

#include "comm/Adapters.h"
#include "comm/Logger.h"
#include "comm/NetworkSettings.h"
#include "comm/Sock.h"
#include "platform/msgbox.h"
#include "sandrik/SandrikLib.h"

using comm::BuildXmlMessage;
using comm::ByteBuffer;
using comm::Deadline;
using comm::deadlineAfterSeconds;
using comm::DeviceRecord;
using comm::EnumerateAdapters;
using comm::GetMulticastAddress;
using comm::HandsetMessage;
using comm::kHandsetDiscoveryPort;
using comm::MessageDeviceDescription;
using comm::MessageQuery;
using comm::Mutex;
using comm::ParseDeviceRecord;
using comm::Sock;
using comm::SockProtocol;
using comm::SockRole;
using comm::Thread;
using comm::TimedMutex;

namespace {

constexpr int kWaitSeconds = 1;
constexpr int kRounds = 3;
// Reported by a run that met a failure; not a member of DiscoveryError.
constexpr LONG kDiscoveryFailed = 1;
// No failure: the run went through its rounds.
constexpr LONG kRunEnded = -1;

}  // namespace

ByteBuffer BuildFindAllQuery() { return BuildXmlMessage(MessageQuery, "<FIND_ALL></FIND_ALL>"); }

void DiscoveryServiceEvent::onMessage(const HandsetMessage& message) {
    if (message.type != MessageDeviceDescription) return;
    const char* text = reinterpret_cast<const char*>(message.payload.data());
    const std::string xml(text, strnlen(text, static_cast<std::size_t>(message.payload.size())));
    DeviceRecord record;
    std::string mac;
    ParseDeviceRecord(xml, record, mac);
    if (mac.empty()) return;
    if (!comm::IsDottedQuad(record.ipAddress)) {
        NV_ERROR_LINE("[DISCOVERY]") << "[DISCOVERY ANSWER] not an IPv4 address from " << message.address << std::endl;
        return;
    }
    {
        Mutex::scoped_lock lock(found_.lock);
        // The first answer of a run wins; later ones change nothing.
        if (!found_.records.emplace(mac, std::move(record)).second) return;
    }
    sink_.deviceFound(mac);
}

void DiscoveryMonitor::operator()() {
    LONG failure = kRunEnded;
    try {
        failure = run() ? kRunEnded : sandrik::DiscoveryErrorFatal;
    } catch (const std::exception& e) {
        failure = kDiscoveryFailed;
        NV_ERROR_LINE("[ERROR]") << "[DISCOVERY MONITOR THREAD]" << e.what() << std::endl;
        MessageBoxA(nullptr, e.what(), "Discovery Thread Exception", MB_OK);
    } catch (...) {
        failure = kDiscoveryFailed;
        NV_ERROR_LINE("[ERROR]") << "[DISCOVERY MONITOR THREAD][UNKNOWN]" << std::endl;
        MessageBoxA(nullptr, "Discovery Unknown error", "Discovery Thread Exception", MB_OK);
    }
    // The sockets are closed and the flag is clear before the end is
    // reported, so that a client may start the next run from the event.
    // The next start waits for this thread before it touches the table.
    *running_ = false;
    if (failure == kRunEnded)
        sink_->finished();
    else
        sink_->error(failure);
}

bool DiscoveryMonitor::run() {
    struct Endpoint {
        std::unique_ptr<Sock> sock;
        std::string broadcast;
    };
    const auto adapters = EnumerateAdapters();
    DiscoveryServiceEvent event(*found_, *sink_);
    DiscoveryReaderSink reader(&event);
    std::vector<Endpoint> endpoints;
    // Removed before the reader goes, on every way out.
    struct Leave {
        std::vector<Endpoint>& endpoints;
        DiscoveryReaderSink& reader;
        ~Leave() {
            for (auto& endpoint : endpoints) endpoint.sock->removeListener(&reader);
            endpoints.clear();
        }
    } leave{endpoints, reader};
    for (const auto& adapter : adapters) {
        auto sock = std::make_unique<Sock>(SockProtocol::Udp, SockRole::Server, 0, adapter.ipAddress);
        sock->addListener(&reader);
        // A socket that does not open still has its queries sent; the
        // failed send is reported by the socket.
        (void)sock->open();
        endpoints.push_back({std::move(sock), adapter.broadcastAddress});
    }
    const ByteBuffer query = BuildFindAllQuery();
    TimedMutex::scoped_lock lock(control_->lock);
    bool stopped = control_->stop;
    for (int round = 0; round < rounds_ && !stopped; ++round) {
        for (auto& endpoint : endpoints) {
            endpoint.sock->send({query, kHandsetDiscoveryPort, endpoint.broadcast});
            endpoint.sock->send({query, kHandsetDiscoveryPort, GetMulticastAddress()});
        }
        const Deadline deadline = deadlineAfterSeconds(waitSeconds_);
        while (!control_->stop && control_->condition.timedWait(lock, deadline)) {
        }
        stopped = control_->stop;
    }
    return !stopped;
}

Discovery::Discovery(DiscoverySink& sink) : sink_(sink) {}

Discovery::~Discovery() {
    try {
        stop();
    } catch (...) {
        NV_ERROR_LINE("[ERROR]") << "[DiscoveryReaderSink::~Discovery()]" << std::endl;
    }
}

void Discovery::start() {
    if (running_) throw std::runtime_error("Previous call to Discovery has not finished!");
    // Set before anything waits, so that a call made while this one waits
    // (the waits dispatch messages) finds a run in progress.
    running_ = true;
    try {
        // The previous run's thread cleared the flag as its last step.
        if (auto previous = std::move(monitorThread_)) previous->join();
        {
            Mutex::scoped_lock lock(found_.lock);
            found_.records.clear();
        }
        control_ = std::make_shared<MonitorControl>();
        monitorThread_ =
            std::make_unique<Thread>(DiscoveryMonitor(kWaitSeconds, kRounds, found_, sink_, control_, running_));
    } catch (...) {
        running_ = false;
        throw;
    }
}

bool Discovery::macExists(const std::string& mac) {
    Mutex::scoped_lock lock(found_.lock);
    return found_.records.count(mac) != 0;
}

DeviceRecord Discovery::getDeviceRecord(const std::string& mac) {
    Mutex::scoped_lock lock(found_.lock);
    return found_.records.at(mac);
}

void Discovery::stop() {
    auto thread = std::move(monitorThread_);
    if (!thread) return;
    {
        TimedMutex::scoped_lock lock(control_->lock);
        control_->stop = true;
        control_->condition.notifyAll();
    }
    thread->join();
}
