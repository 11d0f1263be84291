// Asks a handset, by its IP address, to start the service with a task
// identifier, and returns the TCP port on which the service listens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/HandsetMessage.h"
#include "comm/ThreadPrimitives.h"

namespace comm {

enum TaskRequestResult {
    TaskRequestOK = 0,
    TaskRequestServiceAlreadyRegistered = 1,
    TaskRequestServiceUnsupported = 2,
    TaskRequestServiceFailedToStart = 3,
    TaskRequestAborted = 100,
    TaskRequestInternalError = 101,
    TaskRequestAdapterNotFound = 102,
    TaskRequestNoReply = 103,
};

// The task of a handset's directory-exchange service.
inline constexpr std::uint16_t kDirectoryExchangeTask = 9;

// The 10-byte payload of a request: task, origin proof, 4, 2.
ByteBuffer BuildTaskRequestPayload(std::uint16_t task, std::uint32_t originProof);

class TaskRequest;

class TaskRequestServiceEvent : public CWUNTMessageParserEvent {
public:
    explicit TaskRequestServiceEvent(TaskRequest* owner) : owner_(owner) {}
    void onMessage(const HandsetMessage& message) override;

private:
    TaskRequest* owner_;
};

class TaskRequest {
public:
    TaskRequest(int waitSeconds, int attempts);
    ~TaskRequest();
    TaskRequest(const TaskRequest&) = delete;
    TaskRequest& operator=(const TaskRequest&) = delete;

    // Synchronous, one at a time. Answers a TaskRequestResult value; port is
    // written only for an answer that was not aborted.
    [[nodiscard]] int request(const std::string& ip, std::uint16_t task, std::uint16_t& port);
    // From any thread: a running request returns TaskRequestAborted at once.
    void abort();

private:
    friend class TaskRequestServiceEvent;
    struct State;
    void onReply(const HandsetMessage& message);

    std::unique_ptr<State> state_;
};

}  // namespace comm
