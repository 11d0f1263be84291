// Frames, sends, receives and parses the messages of one command (or one
// open sequence) on a handset connection. It listens to the socket for its
// own lifetime and gathers what arrives; each read waits for one whole
// message, however TCP cut or merged it, within the time-out. It holds the
// socket's reception meanwhile, so the reading thread receives the answers
// itself instead of being woken by the receive thread for each of them.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/Abortable.h"
#include "comm/HandsetMessage.h"
#include "comm/Sock.h"
#include "comm/ThreadPrimitives.h"
#include "core/Entry.h"
#include "core/Schema.h"
#include "wlan/DirExProtocol.h"
#include "wlan/DirExRows.h"

namespace wlan {

struct DirExStatistic {
    std::uint16_t status = 0;
    std::uint16_t capacity = 0;
    std::uint16_t entryCount = 0;
    std::uint16_t unicodeHeader = 0;
};

class DirExMessager : public comm::DataReaderSink, public comm::Abortable {
public:
    DirExMessager(std::shared_ptr<comm::Sock> sock, int timeoutSeconds, comm::AbortableRegistry* registry);
    ~DirExMessager() override;
    DirExMessager(const DirExMessager&) = delete;
    DirExMessager& operator=(const DirExMessager&) = delete;

    // From the socket's receive thread.
    void onData(const comm::SockMessage& message) override;
    void onDisconnected() override;
    // From any thread: a waiting or later read ends with AbortedException.
    void abort() override;

    // None waits for an answer; a send that fails aborts the messager.
    void sendHello();
    // Both fields hold at most 39 bytes.
    void sendLogin(const std::string& userName, const std::string& password);
    void sendStatisticRequest();
    void sendReadRequest(std::uint16_t index);
    // A new entry goes with index 0, an existing one with its "Index".
    void write_entry_send(const DS::Entry& entry, bool isNew, const std::vector<std::string>& columns,
                          const NumberColumnTable& table);
    // The same, with the row written by a writer kept for many entries.
    void write_entry_send(const DS::Entry& entry, bool isNew, EntryRowWriter& writer);
    void delete_entry_send(const DS::Entry& entry);

    // Each reads the next message, which must be of its own type. They throw
    // MessagerException for a protocol error, TimeOutException when no
    // data comes within the time-out, AbortedException after an
    // abort or a lost connection.
    std::pair<std::uint16_t, std::uint16_t> readHelloResponse();  // task id, version
    std::uint16_t readLoginResponse();
    std::pair<std::uint16_t, std::u16string> readReadResponse();  // status, row
    // Status 0 gives the entry its "Index" on the handset.
    std::uint16_t readWriteResponse(DS::Entry& entry);
    std::uint16_t readDeleteResponse();
    // Builds the schema from the statistic (see buildStatisticSchema).
    DirExStatistic parseStatisticResponse(DS::Schema& schema, std::vector<std::string>& columns,
                                          NumberColumnTable& table);

private:
    void send(std::uint16_t type, const comm::ByteBuffer& payload);
    void sendWords(std::uint16_t type, std::initializer_list<std::uint16_t> values, const std::u16string& text = {});
    // The payload, valid until the next read.
    const comm::ByteBuffer& readMessage(std::uint16_t expectedType);
    void readExact(std::uint8_t* out, std::size_t count);
    // Adds at least one more received chunk to buffer_.
    void receiveMore();
    // The holder's own receive; what it delivers goes to buffer_ directly.
    comm::Sock::Arrival receiveHere(comm::Deadline deadline);

    // Filled by the receive thread, under the queue lock.
    std::deque<comm::ByteBuffer> chunks_;
    bool readerAborted_ = false;  // the abort, as the reader sees it under the queue lock
    bool readerWaiting_ = false;
    // The reader's own.
    std::deque<comm::ByteBuffer> taken_;
    std::vector<std::uint8_t> buffer_;  // received and not yet read, from offset_
    std::size_t offset_ = 0;
    comm::ByteBuffer header_{comm::kMessageHeaderSize};
    comm::ByteBuffer payload_;
    // The thread that made the messager, and so holds the reception if
    // anyone does; only it reads and writes the two flags.
    const std::thread::id owner_ = std::this_thread::get_id();
    bool receivingHere_ = false;  // within receiveHere
    bool deliveredHere_ = false;  // receiveHere delivered a chunk to buffer_
    comm::Mutex queueLock_;
    comm::Condition arrived_;
    std::shared_ptr<comm::Sock> sock_;
    int timeoutSeconds_;
    comm::AbortableRegistry* registry_;
    // Let go only after the messager stopped listening and left its
    // registry, so no abort reaches it any more.
    comm::SockReception reception_;
};

}  // namespace wlan
