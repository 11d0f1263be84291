/*
 * Keeps the state of one running transfer and lets a command wait on it. A transfer is marked
 * running with its sink's address, events carrying that address then count or end it under the
 * lock, and the wait loop watches the result until the transfer ends, is cancelled or falls
 * silent. A cancel from another thread merely sets a flag and wakes the waiter. The server,
 * transfers and sinks are held here too, so that they can be released in a fixed order.
 */
#include "borealis/AppServerConnection.h"

#include <algorithm>
#include <charconv>

#include "core/Command.h"
#include "core/WinRegistry.h"

using comm::Abortable;
using comm::AbortableRegistry;
using comm::Mutex;

namespace borealis {
namespace {

constexpr const char* kDriverSettingsKey = "Software\\Norvane\\Borealis\\TOVUdrivers\\borealis";
constexpr int kDefaultSilenceSeconds = 180;
// How often a waiting command looks at its own cancel flag as well, in
// case the cancel came before the aborter joined.
constexpr std::chrono::milliseconds kWaitSlice{100};

}  // namespace

AppServerConnection::AppServerConnection() = default;
AppServerConnection::~AppServerConnection() { releaseAll(); }

bool AppServerConnection::createServer() {
    server.reset();
    CLSID clsid{};
    const std::u16string progId(appsvr::kProgId, appsvr::kProgId + std::char_traits<char>::length(appsvr::kProgId));
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) return false;
    // The result is judged by the pointer: the old server was released above, so after a failure
    // it is null and the function returns false.
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, appsvr::IAppServer::iid,
                     server.putVoid());
    return static_cast<bool>(server);
}

// The transfers first: they fire at the sinks until they go.
void AppServerConnection::releaseAll() {
    point.reset();
    container.reset();
    uploadTransfer.reset();
    downloadTransfer.reset();
    server.reset();
    downloadSink.reset();
    uploadSink.reset();
}

// Has to run before the transfer starts, since events of a sink that is not active are dropped.
// Clearing the flag keeps a cancel meant for an earlier command from ending this one.
void AppServerConnection::begin(const void* sink) {
    Mutex::scoped_lock lock(lock_);
    active_ = sink;
    status_ = TransferStatus::Running;
    cancelRequested_ = false;
}

bool AppServerConnection::isActive(const void* sink) const {
    Mutex::scoped_lock lock(lock_);
    return sink == active_ && status_ == TransferStatus::Running;
}

void AppServerConnection::eventArrived(const void* sink) {
    Mutex::scoped_lock lock(lock_);
    if (sink != active_) return;
    ++events_;
}

void AppServerConnection::finish(const void* sink, TransferStatus status) {
    Mutex::scoped_lock lock(lock_);
    // The first ending wins: an error that follows Done does not turn it into Failed.
    if (sink != active_ || status_ != TransferStatus::Running) return;
    status_ = status;
    ++events_;
    condition_.notifyAll();
}

void AppServerConnection::requestCancel() {
    Mutex::scoped_lock lock(lock_);
    cancelRequested_ = true;
    condition_.notifyAll();
}

WaitOutcome AppServerConnection::wait(drv::Command& command, std::chrono::milliseconds silence) {
    using Clock = std::chrono::steady_clock;
    Mutex::scoped_lock lock(lock_);
    std::uint64_t seen = events_;
    Clock::time_point quietUntil = Clock::now() + silence;
    WaitOutcome outcome = WaitOutcome::Done;
    for (;;) {
        // Tested before the cancel, so a transfer that has already ended reports its real result
        // even if a cancel came as well.
        if (status_ != TransferStatus::Running) {
            outcome = status_ == TransferStatus::Done ? WaitOutcome::Done : WaitOutcome::Failed;
            break;
        }
        if (cancelRequested_ || command.isCanceling()) {
            outcome = WaitOutcome::Canceled;
            break;
        }
        const Clock::time_point now = Clock::now();
        // Looked at before the deadline, so an event restarts the silence limit. With 180 s, an
        // event noticed at second 170 moves the deadline to second 350.
        if (events_ != seen) {
            seen = events_;
            quietUntil = now + silence;
        }
        if (now >= quietUntil) {
            outcome = WaitOutcome::Silent;
            break;
        }
        condition_.timedWait(lock, std::min(quietUntil, now + kWaitSlice));
    }
    // Whatever the transfer still sends no longer counts.
    active_ = nullptr;
    return outcome;
}

TransferAborter::TransferAborter(AbortableRegistry& registry, AppServerConnection& connection)
    : registry_(registry), connection_(connection) {
    registry_.add(this);
}

TransferAborter::~TransferAborter() { registry_.remove(this); }

void TransferAborter::abort() {
    Abortable::abort();
    connection_.requestCancel();
}

std::string lastComErrorDescription() {
    platform::ComPtr<IErrorInfo> info;
    // Compared with S_OK because "no error information" is S_FALSE, which FAILED would let pass.
    // The call also clears the thread's error information, so a second call finds none.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    platform::Bstr description;
    if (FAILED(info->GetDescription(description.put()))) return {};
    return description.utf8();
}

std::chrono::milliseconds transferSilenceLimit() {
    int seconds = kDefaultSilenceSeconds;
    try {
        Win::Registry::Key key(HKEY_LOCAL_MACHINE, kDriverSettingsKey, false, KEY_READ);
        const std::string text = Win::Registry::getTextValue(key, "EventTimeout");
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a positive number that fits an int: "90" gives 90 s, while "90s",
        // "0" and "-5" keep 180.
        if (error == std::errc() && end == text.data() + text.size() && value > 0) seconds = value;
    } catch (const Win::Registry::Error&) {
    }
    return std::chrono::seconds(seconds);
}

}  // namespace borealis
