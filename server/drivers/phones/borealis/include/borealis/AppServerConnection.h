// The driver's one connection to the application server: the server, the
// last transfer of each direction with its sink, and the status of the
// running transfer, on which a command waits while the thread dispatches
// the server's events.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "borealis/AppServerLib.h"
#include "borealis/Sinks.h"
#include "comm/Abortable.h"
#include "comm/ThreadPrimitives.h"

namespace drv {
class Command;
}

namespace borealis {

enum class TransferStatus { Running = 0, Done = 1, Failed = 2 };

enum class WaitOutcome {
    Done,
    Failed,    // the server reported an error
    Canceled,  // the command is being cancelled
    Silent,    // no event for the whole silence limit
};

class AppServerConnection {
public:
    AppServerConnection();
    ~AppServerConnection();
    AppServerConnection(const AppServerConnection&) = delete;
    AppServerConnection& operator=(const AppServerConnection&) = delete;

    // Creates the server anew, the previous one released first; false when
    // it cannot be made.
    [[nodiscard]] bool createServer();
    // Everything the record holds, before the thread leaves its apartment.
    void releaseAll();

    platform::ComPtr<appsvr::IAppServer> server;
    platform::ComPtr<IConnectionPointContainer> container;
    platform::ComPtr<IConnectionPoint> point;
    platform::ComPtr<appsvr::IPBTransfer> uploadTransfer;
    platform::ComPtr<appsvr::IPBTransfer> downloadTransfer;
    std::unique_ptr<SampleDownloadSink> downloadSink;
    std::unique_ptr<SampleUploadSink> uploadSink;

    // A transfer whose events come to the sink begins: status Running.
    void begin(const void* sink);
    // From the sinks, on the driver thread. Only the sink of the running
    // transfer counts: a late event of an earlier transfer changes nothing.
    bool isActive(const void* sink) const;
    void eventArrived(const void* sink);
    void finish(const void* sink, TransferStatus status);
    // From any thread: ends the wait of the running command.
    void requestCancel();

    // Waits while the transfer runs, dispatching the thread's messages;
    // ends early when the command is cancelled or no event came for the
    // silence limit.
    WaitOutcome wait(drv::Command& command, std::chrono::milliseconds silence);

private:
    mutable comm::Mutex lock_;
    TransferStatus status_ = TransferStatus::Done;
    comm::Condition condition_;
    const void* active_ = nullptr;
    bool cancelRequested_ = false;
    std::uint64_t events_ = 0;
};

// Joins a command's cancellation for its transfer's lifetime: the cancel
// ends the command's wait, and the waiting thread then asks the server to
// stop (the transfer belongs to that thread).
class TransferAborter : public comm::Abortable {
public:
    TransferAborter(comm::AbortableRegistry& registry, AppServerConnection& connection);
    ~TransferAborter() override;
    void abort() override;

private:
    comm::AbortableRegistry& registry_;
    AppServerConnection& connection_;
};

// The text of the calling thread's current error information; empty when
// there is none.
std::string lastComErrorDescription();

// The silence limit of a transfer: the "EventTimeout" seconds of the
// driver's machine-wide settings key, 180 when missing or not a positive
// number.
std::chrono::milliseconds transferSilenceLimit();

}  // namespace borealis
