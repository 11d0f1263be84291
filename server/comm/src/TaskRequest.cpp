/*
 * Asks one handset by UDP for a task and waits for its answer. request() registers the address it
 * asks, opens a socket of its own and sends from within the exchange, while onReply() gets the
 * messages that arrive and fills in the answer. Both meet in state_->answer, which abort() also
 * acts on. The port and result that onReply() stores are what request() hands back to its caller.
 */
#include "comm/TaskRequest.h"

#include "comm/Adapters.h"
#include "comm/AnswerWait.h"
#include "comm/NetworkSettings.h"
#include "platform/net.h"

namespace comm {

namespace {

struct TaskAnswer {
    std::uint16_t port = 0;
    int result = TaskRequestNoReply;
};
// The address of the handset asked, and its answer.
using TaskAnswerWait = AnswerWait<in_addr_t, TaskAnswer>;

}  // namespace

struct TaskRequest::State {
    int waitSeconds;
    int attempts;
    // An abort counts only while a request runs.
    TaskAnswerWait answer{TaskAnswerWait::EarlyAbort::Ignored};
};

// The fields fill the buffer exactly: 2 + 4 + 2 + 2 = 10 bytes. Another field needs a larger
// buffer, and their order is the order on the wire.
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
    // Other messages leave before their payload is read, since only these two types carry the
    // value expected below.
    if (message.type != MessageTaskReply && message.type != MessageTaskRefusal) return;
    ByteBufferReader reader(message.payload);
    const std::uint16_t value = reader.getShort();
    // Only the handset that was asked may answer, and only while asked.
    const in_addr_t from = inet_addr(message.address.c_str());
    state_->answer.offer([&](const in_addr_t& target, TaskAnswer& answer) {
        if (from != target) return false;
        if (message.type == MessageTaskReply) {
            answer.port = value;
            answer.result = TaskRequestOK;
        } else {
            // A refusal's value becomes the result itself and the port stays 0: for a value of 5,
            // request() returns 5 and sets the caller's port to 0.
            answer.result = value;
        }
        return true;
    });
}

void TaskRequest::abort() { state_->answer.abort(); }

int TaskRequest::request(const std::string& ip, std::uint16_t task, std::uint16_t& port) {
    if (!FindAdapterForAddress(ip)) return TaskRequestAdapterNotFound;
    // Stands before the socket opens, so the address is known when the first reply arrives. It
    // passes through inet_addr() as the sender's does in onReply(), which makes the two comparable
    // as numbers.
    state_->answer.begin(inet_addr(ip.c_str()));
    TaskRequestServiceEvent event(this);
    TaskRequestReaderSink sink(&event);
    // Declared after the sink and the event, so it is destroyed before them.
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, "");
    sock.addListener(&sink);
    // A socket that did not open fails every send, and the request ends
    // unanswered.
    (void)sock.open();
    const SockMessage message{
        BuildBinaryMessage(MessageTaskRequest, BuildTaskRequestPayload(task, TaskRequestOriginProof())),
        kHandsetDiscoveryPort, ip};
    TaskAnswer answer;
    const auto outcome =
        state_->answer.exchange(state_->attempts, state_->waitSeconds, [&] { sock.send(message); }, answer);
    sock.removeListener(&sink);
    switch (outcome) {
        case TaskAnswerWait::Outcome::Answered:
            // The caller's port is written on this path alone; unanswered and aborted requests
            // leave it as it was.
            port = answer.port;
            return answer.result;
        case TaskAnswerWait::Outcome::Unanswered:
            return TaskRequestNoReply;
        case TaskAnswerWait::Outcome::Aborted:
            break;
    }
    return TaskRequestAborted;
}

}  // namespace comm
