#include "comm/TaskRequest.h"

#include "comm/Adapters.h"
#include "comm/NetworkSettings.h"
#include "platform/net.h"

struct TaskRequest::State {
    int waitSeconds;
    int attempts;
    TimedMutex mutex;
    Condition condition;
    // Guarded by mutex.
    std::uint16_t port = 0;
    int result = TaskRequestNoReply;
    bool waiting = false;
    bool answered = false;
    bool aborted = false;
    in_addr_t target = INADDR_NONE;
};

ByteBuffer BuildTaskRequestPayload(std::uint16_t task, std::uint32_t originProof) {
    ByteBuffer payload(10);
    ByteBufferWriter writer(payload);
    writer.putShort(task);
    writer.putLong(originProof);
    writer.putShort(4);
    writer.putShort(2);
    return payload;
}

void TaskRequestServiceEvent::onMessage(const HandsetMessage& message) { owner_->onReply(message); }

TaskRequest::TaskRequest(int waitSeconds, int attempts) : state_(std::make_unique<State>()) {
    state_->waitSeconds = waitSeconds;
    state_->attempts = attempts;
}

TaskRequest::~TaskRequest() = default;

void TaskRequest::onReply(const HandsetMessage& message) {
    if (message.type != MessageTaskReply && message.type != MessageTaskRefusal) return;
    ByteBufferReader reader(message.payload);
    const std::uint16_t value = reader.getShort();
    TimedMutex::scoped_lock lock(state_->mutex);
    // Only the handset that was asked may answer, and only while asked.
    if (!state_->waiting || inet_addr(message.address.c_str()) != state_->target) return;
    if (message.type == MessageTaskReply) {
        state_->port = value;
        state_->result = TaskRequestOK;
    } else {
        state_->result = value;
    }
    state_->answered = true;
    state_->condition.notifyAll();
}

void TaskRequest::abort() {
    TimedMutex::scoped_lock lock(state_->mutex);
    if (!state_->waiting) return;
    state_->aborted = true;
    state_->condition.notifyAll();
}

// One attempt's wait; answers -1 when it ran out without answer or abort.
int TaskRequest::waitForAnswer(std::uint16_t& port) {
    const Deadline deadline = deadlineAfterSeconds(state_->waitSeconds);
    TimedMutex::scoped_lock lock(state_->mutex);
    while (!state_->answered && !state_->aborted) {
        if (!state_->condition.timedWait(lock, deadline)) break;
    }
    if (state_->aborted) return TaskRequestAborted;
    if (!state_->answered) return -1;
    port = state_->port;
    return state_->result;
}

int TaskRequest::request(const std::string& ip, std::uint16_t task, std::uint16_t& port) {
    if (!FindAdapterForAddress(ip)) return TaskRequestAdapterNotFound;
    {
        TimedMutex::scoped_lock lock(state_->mutex);
        state_->aborted = false;
        state_->answered = false;
        state_->target = inet_addr(ip.c_str());
        state_->waiting = true;
    }
    int result = TaskRequestNoReply;
    {
        TaskRequestServiceEvent event(this);
        TaskRequestReaderSink sink(&event);
        Sock sock("UDP", false, 0, "");
        sock.addListener(&sink);
        // A socket that did not open fails every send, and the request ends
        // unanswered.
        (void)sock.open();
        SockMessage message{BuildBinaryMessage(MessageTaskRequest, BuildTaskRequestPayload(task, TaskRequestOriginProof())),
                            kHandsetDiscoveryPort, ip};
        for (int attempt = 0; attempt < state_->attempts; ++attempt) {
            // Sent without the state's lock: the answer's handler takes it on
            // the receive thread, which a send may have to wait for.
            sock.send(message);
            const int answer = waitForAnswer(port);
            if (answer >= 0) {
                result = answer;
                break;
            }
        }
        sock.removeListener(&sink);
    }
    TimedMutex::scoped_lock lock(state_->mutex);
    state_->waiting = false;
    return result;
}
