/*
 * Serves one directory connection: bytes from the socket gather in input_ until a whole message is
 * there, which is then cut out and dispatched by type. Answers gather in pending_ and leave
 * through flush, at once or merged, split and delayed as the configured misbehaviour asks. A
 * log-on must succeed before the phone book can be read or changed. The phone book, counters and
 * refusal count live in the shared HandsetState and are used under its lock, while the buffers
 * belong to the session alone. A false result travels up to the owner, which then destroys the
 * session.
 */
#include "DirExSession.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "PeerQueue.h"
#include "comm/HandsetMessage.h"
#include "comm/NetworkSettings.h"
#include "csv/CSVparser.h"

using comm::BuildBinaryMessage;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::ByteBufferWriter;
using comm::HandsetLogonDigest;
using comm::kMessageHeaderSize;

namespace handsetsim {
namespace {

constexpr std::size_t kMaxPayload = 1012;
constexpr std::chrono::seconds kSendTimeout{5};

// The smallest payload of each type the handset accepts.
int minimumPayload(std::uint16_t type) {
    // The result is compared with the length in the header, so -1 marks an unknown type apart from
    // a type that may be empty. A log-on needs 80 bytes for its two fields of 40, and the entry
    // requests need 2 for the index.
    switch (type) {
        case DirExClose:
        case DirExHello:
        case DirExStatistic:
            return 0;
        case DirExLogon:
            return 80;
        case DirExRead:
        case DirExWrite:
        case DirExDelete:
            return 2;
        default:
            return -1;  // not a request the handset knows
    }
}

std::string fieldText(const ByteBuffer& payload, std::int32_t offset) {
    const char* start = reinterpret_cast<const char*>(payload.data()) + offset;
    // A field that fills all 40 bytes has no terminating zero, hence the bound. The 80-byte
    // minimum for a log-on keeps both offsets in use, 0 and 40, inside the payload.
    return std::string(start, strnlen(start, 40));
}

std::u16string joinRow(const std::vector<std::string>& cells) {
    std::u16string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) row += u'\t';
        row += std::u16string(cells[i].begin(), cells[i].end());
    }
    return row;
}

ByteBuffer replyMessage(std::uint16_t type, const std::vector<std::uint16_t>& words, const std::u16string& text = {}) {
    // Words and UTF-16 units take two bytes each, so {9, 1} without text makes a payload of 4
    // bytes.
    ByteBuffer payload(static_cast<std::int32_t>(2 * (words.size() + text.size())));
    ByteBufferWriter writer(payload);
    for (auto word : words) writer.putShort(word);
    writer.putWString(text);
    return BuildBinaryMessage(type, payload);
}

}  // namespace

DirExSession::DirExSession(int fd, HandsetState& state) : fd_(fd), state_(state) {
    int on = 1;
    // Without this, TCP could hold back a small write and join it to the next one, which would
    // undo the deliberate splitting in flush.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client that stops reading must not stall the handset for ever.
    timeval timeout{static_cast<time_t>(kSendTimeout.count()), 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::lock_guard<std::mutex> guard(state_.lock);
    state_.sessionActive = true;
}

// The session owns the descriptor it was given; nobody else may close it.
DirExSession::~DirExSession() {
    ::close(fd_);
    std::lock_guard<std::mutex> guard(state_.lock);
    state_.sessionActive = false;
}

bool DirExSession::onReadable() {
    std::uint8_t chunk[4096];
    const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero means the peer has closed its side and a negative count is an error; both end the
    // session.
    if (count <= 0) return false;
    input_.insert(input_.end(), chunk, chunk + count);
    bool keep = true;
    while (keep && input_.size() >= static_cast<std::size_t>(kMessageHeaderSize)) {
        // Length and type are big-endian at offsets 6 and 8: the bytes 00 50 give a length of 80.
        // The loop condition makes sure that the header is complete before they are read.
        const std::uint16_t length = static_cast<std::uint16_t>(input_[6] << 8 | input_[7]);
        const std::uint16_t type = static_cast<std::uint16_t>(input_[8] << 8 | input_[9]);
        // Judged from the header alone, before the payload has arrived, so a message that can
        // never be accepted is refused at once and input_ never waits for more than kMaxPayload
        // bytes of payload.
        if (length > kMaxPayload || minimumPayload(type) < 0 || length < minimumPayload(type))
            return protocolError();
        // The unfinished message stays in input_ and the next call goes on from there.
        if (input_.size() < kMessageHeaderSize + static_cast<std::size_t>(length)) break;
        ByteBuffer payload(length);
        if (length > 0) std::memcpy(payload.data(), input_.data() + kMessageHeaderSize, length);
        input_.erase(input_.begin(), input_.begin() + kMessageHeaderSize + length);
        // The hook runs without the state lock held and before the request has any effect.
        if (state_.config.beforeAnswer) state_.config.beforeAnswer(type);
        keep = handle(type, payload);
    }
    // With merging on, answers may stay in pending_ after this call; the simulator's loop sends
    // them when nothing more arrives. Before the connection ends they must go out now, since the
    // destructor does not send them.
    if (!keep || state_.config.misbehave.mergeMessages <= 1) flush();
    return keep && !broken_;
}

bool DirExSession::protocolError() {
    {
        // The inner scope gives the lock back before flush, which can block until the send
        // timeout.
        std::lock_guard<std::mutex> guard(state_.lock);
        ++state_.counters.dropped;
    }
    reply(DirExClose, {kCloseByHandset});
    flush();
    return false;
}

bool DirExSession::handle(std::uint16_t type, const ByteBuffer& payload) {
    ByteBufferReader reader(payload);
    switch (type) {
        case DirExClose:
            return false;
        case DirExHello: {
            const auto& misbehave = state_.config.misbehave;
            if (misbehave.ignoreHello) return true;
            if (misbehave.splitHelloAnswer <= 0) {
                reply(DirExHelloResponse, {9, 1});
                return true;
            }
            // Queued uncounted so that queue does not send it whole first. With a split of 3,
            // flush sends 3 bytes, waits for the peer to read them and then sends the rest.
            queue(replyMessage(DirExHelloResponse, {9, 1}), false);
            flush(static_cast<std::size_t>(misbehave.splitHelloAnswer));
            return true;
        }
        case DirExLogon:
            return logon(payload);
        case DirExStatistic:
            statistic();
            return true;
        case DirExRead:
            return read(reader.getShort());
        case DirExWrite:
            write(payload);
            return answeredWrite();
        case DirExDelete:
            remove(reader.getShort());
            return answeredWrite();
        default:
            return protocolError();
    }
}

// Gone in the middle of an upload, after its answer went out.
bool DirExSession::answeredWrite() {
    const int closeAfter = state_.config.misbehave.closeAfterWrites;
    // Negative turns this off. Otherwise 0 and 1 both end the connection after the first answer
    // and 2 after the second. Deletions count too, and so do requests that were answered with a
    // failure.
    if (closeAfter < 0 || ++writesAnswered_ < closeAfter) return true;
    flush();
    return false;
}

bool DirExSession::logon(const ByteBuffer& payload) {
    const std::string user = fieldText(payload, 0);
    const std::string password = fieldText(payload, 40);
    std::uint16_t result = kLogonOk;
    const auto& misbehave = state_.config.misbehave;
    {
        std::lock_guard<std::mutex> guard(state_.lock);
        const auto& config = state_.config;
        state_.lastUser = user;
        state_.lastPassword = password;
        // The block is tested before the password, so after three wrong ones even the right one is
        // refused: the third attempt still gets kLogonWrongPassword, the fourth kLogonBlocked. The
        // count lives in the shared state, so a new connection does not clear it. A wrong user
        // leaves it unchanged, and a successful log-on sets it back to 0.
        if (state_.pinRefusals >= 3 || misbehave.blocked) {
            result = kLogonBlocked;
        } else if (user != config.e164) {
            result = kLogonWrongUser;
        } else if (config.passwordActive && password != HandsetLogonDigest(config.pin, config.logonConstant)) {
            result = kLogonWrongPassword;
            ++state_.pinRefusals;
        } else {
            state_.pinRefusals = 0;
        }
        ++(result == kLogonOk ? state_.counters.logons : state_.counters.refusedLogons);
    }
    // A refused log-on also takes away the rights of an earlier successful one on the same
    // connection.
    loggedOn_ = result == kLogonOk;
    ByteBuffer answer(2);
    ByteBufferWriter(answer).putShort(result);
    // Only 0 and 1 shorten the answer; a negative value or anything from 2 up leaves the result
    // word whole.
    if (misbehave.logonAnswerLength >= 0 && misbehave.logonAnswerLength < 2) {
        ByteBuffer cut(misbehave.logonAnswerLength);
        cut.copyFrom(answer, cut.size(), 0, 0);
        answer = cut;
    }
    if (loggedOn_ || !misbehave.closeAfterRefusal) {
        queue(BuildBinaryMessage(DirExLogonResponse, answer));
        return true;
    }
    // The refusal and the close leave in one write.
    pending_.clear();
    pendingCount_ = 0;
    queue(BuildBinaryMessage(DirExLogonResponse, answer), false);
    queue(replyMessage(DirExClose, {kCloseByHandset}), false);
    flush();
    return false;
}

void DirExSession::statistic() {
    if (!loggedOn_) {
        reply(DirExStatisticResponse, {kStatusFailed, 0, 0, 0xFEFF});
        return;
    }
    std::lock_guard<std::mutex> guard(state_.lock);
    const auto& config = state_.config;
    auto columns = config.columns;
    auto lengths = config.lengths;
    if (config.indexColumn) {
        // The index column is not part of the configured columns, so it is put in front of copies
        // of both lists, keeping names and lengths aligned.
        columns.insert(columns.begin(), "Index");
        lengths.insert(lengths.begin(), "5");
    }
    const std::u16string text = joinRow(columns) + u"\r\n" + joinRow(lengths);
    reply(DirExStatisticResponse,
          {0, config.capacity, static_cast<std::uint16_t>(state_.book.size()), 0xFEFF}, text);
}

bool DirExSession::read(std::uint16_t index) {
    if (!loggedOn_) {
        reply(DirExReadResponse, {kReadGeneralError});
        return true;
    }
    std::map<std::uint16_t, Fields> entries;
    int closeAfter;
    {
        std::lock_guard<std::mutex> guard(state_.lock);
        // Works on a copy so that the lock is free during a transfer that may wait on the peer for
        // each entry.
        entries = state_.book.entries();
        closeAfter = state_.config.misbehave.closeAfterEntries;
    }
    const bool indexColumn = state_.config.indexColumn;
    // A row is the optional index, then the fields, separated by tabs: entry 7 with fields A and B
    // gives "7\tA\tB\r\n".
    auto rowOf = [indexColumn](std::uint16_t entryIndex, const Fields& fields) {
        std::u16string row;
        if (indexColumn) row = joinRow({std::to_string(entryIndex)}) + u"\t";
        for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? u"\t" : u"") + fields[i];
        return row + u"\r\n";
    };
    if (index != kReadAll) {
        auto it = entries.find(index);
        if (it == entries.end())
            reply(DirExReadResponse, {kReadNoMore});
        else
            reply(DirExReadResponse, {kReadLast}, rowOf(it->first, it->second));
        return true;
    }
    int sent = 0;
    for (const auto& [entryIndex, fields] : entries) {
        // With closeAfter 2 and three entries, two go out and the connection ends in place of the
        // third. With just two entries the loop finishes first and the transfer ends normally. A
        // negative value never matches.
        if (sent == closeAfter) {
            flush();
            return false;  // gone in the middle of the transfer
        }
        reply(DirExReadResponse, {kReadMore}, rowOf(entryIndex, fields));
        ++sent;
    }
    // The end of a full transfer is a message of its own, which is also the whole answer for an
    // empty phone book.
    reply(DirExReadResponse, {kReadNoMore});
    return true;
}

void DirExSession::write(const ByteBuffer& payload) {
    ByteBufferReader reader(payload);
    const std::uint16_t index = reader.getShort();
    std::u16string text;
    // What follows the two index bytes is text at two bytes a unit; an odd last byte is left out.
    reader.getWString(text, (payload.size() - 2) / 2);
    if (!loggedOn_) {
        reply(DirExWriteResponse, {kStatusFailed, 0});
        return;
    }
    std::lock_guard<std::mutex> guard(state_.lock);
    Fields fields;
    try {
        WideCSVparser parser(u"\t", u"\r\n", u"", u"", 0, AcceptFinalRowDelimiter);
        parser.parse(text);
        fields = parser.getRow(0);
    } catch (const CSVparserException&) {
        fields.clear();
    }
    // The leading cell repeats the index and is dropped; the index at the start of the payload
    // decides which entry is meant.
    if (state_.config.indexColumn && !fields.empty()) fields.erase(fields.begin());
    if (fields.size() != state_.config.columns.size()) {
        reply(DirExWriteResponse, {kStatusFailed, 0});
        return;
    }
    // Index 0 asks for a new entry, any other replaces that entry. A replacement does not grow the
    // phone book, so the limit below is not applied to it.
    if (index != 0) {
        reply(DirExWriteResponse, {state_.book.replace(index, fields) ? std::uint16_t{0} : kStatusFailed, index});
        return;
    }
    // A fullAfterEntries of 0 makes the phone book full from the start; a negative one leaves the
    // configured capacity in force.
    const int full = state_.config.misbehave.fullAfterEntries >= 0 ? state_.config.misbehave.fullAfterEntries
                                                                    : state_.config.capacity;
    if (static_cast<int>(state_.book.size()) >= full) {
        reply(DirExWriteResponse, {kStatusFull, 0});
        return;
    }
    // The answer carries the index given to the new entry, or 0 when it could not be added.
    const auto added = state_.book.add(fields);
    reply(DirExWriteResponse, {added ? std::uint16_t{0} : kStatusFailed, added.value_or(0)});
}

void DirExSession::remove(std::uint16_t index) {
    if (!loggedOn_) {
        reply(DirExDeleteResponse, {kStatusFailed, 0});
        return;
    }
    std::lock_guard<std::mutex> guard(state_.lock);
    reply(DirExDeleteResponse, {state_.book.remove(index) ? std::uint16_t{0} : kStatusFailed, 0});
}

void DirExSession::reply(std::uint16_t type, const std::vector<std::uint16_t>& words, const std::u16string& text) {
    queue(replyMessage(type, words, text));
}

void DirExSession::queue(const ByteBuffer& message, bool count) {
    pending_.insert(pending_.end(), message.data(), message.data() + message.size());
    // With mergeMessages 3 the third counted message sends all three; 0 and 1 send each one
    // straight away. Uncounted messages neither send nor bring the limit nearer.
    if (count && ++pendingCount_ >= std::max(1, state_.config.misbehave.mergeMessages)) flush();
}

void DirExSession::flush(std::size_t firstWrite) {
    const std::size_t segment = state_.config.misbehave.segmentSize > 0
                                    ? static_cast<std::size_t>(state_.config.misbehave.segmentSize)
                                    : pending_.size();
    for (std::size_t done = 0; done < pending_.size() && !broken_;) {
        if (done > 0) awaitPeerRead();
        // Ten waiting bytes with firstWrite 3 and a segment size of 4 leave as 3, 4 and 3. Without
        // a segment size the rest goes in one send, and a send that takes fewer bytes is continued
        // from where it stopped.
        const std::size_t part = std::min(done == 0 && firstWrite > 0 ? firstWrite : segment, pending_.size() - done);
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; the default
        // signal would end the whole process. A send that times out also lands in broken_.
        const ssize_t sent = ::send(fd_, pending_.data() + done, part, MSG_NOSIGNAL);
        if (sent <= 0)
            broken_ = true;
        else
            done += static_cast<std::size_t>(sent);
    }
    // Cleared after a failure too, so hasPending does not keep the idle timer running for bytes
    // that cannot be sent.
    pending_.clear();
    pendingCount_ = 0;
}

// A segment reaches the peer's program as a read of its own only when the
// one before it has been read: otherwise both wait in the peer's receive
// queue and one read takes them together. A peer on this machine is watched
// until it has read everything; a pause stands in for one elsewhere. A peer
// that stops reading is given as long as a blocked send would be.
void DirExSession::awaitPeerRead() const {
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + kSendTimeout;
    for (;;) {
        const auto read = peerHasReadEverything(fd_);
        if (!read) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            return;
        }
        // Reaching the deadline is not an error here: the next send goes ahead and runs into its
        // own timeout if the peer takes nothing.
        if (*read || Clock::now() >= giveUp) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace handsetsim
