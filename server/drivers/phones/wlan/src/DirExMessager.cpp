#include "wlan/DirExMessager.h"

#include <charconv>
#include <cstring>

#include "comm/HandsetMessage.h"
#include "comm/Logger.h"
#include "comm/TextConversion.h"
#include "wlan/DirExRows.h"

using comm::Abortable;
using comm::AbortableRegistry;
using comm::AbortedException;
using comm::BuildBinaryMessage;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::ByteBufferWriter;
using comm::Deadline;
using comm::deadlineAfterSeconds;
using comm::kMessageHeaderSize;
using comm::MessageHeader;
using comm::Mutex;
using comm::Sock;
using comm::SockMessage;
using comm::toAnsiString;

namespace wlan {
namespace {

void putLogonField(ByteBufferWriter& writer, const std::string& text, const char* error) {
    if (text.size() >= kLogonFieldSize) throw MessagerException(error);
    char field[kLogonFieldSize] = {};
    std::memcpy(field, text.data(), text.size());
    writer.putBytes(field, kLogonFieldSize);
}

// The entry's index on the handset.
std::uint16_t entryIndex(const DS::Entry& entry, const char* site) {
    std::u16string text;
    entry.get("Index", text);
    const std::string narrow = toAnsiString(text);
    unsigned value = 0;
    const char* end = narrow.data() + narrow.size();
    const auto result = std::from_chars(narrow.data(), end, value);
    if (narrow.empty() || result.ec != std::errc() || result.ptr != end || value > 0xFFFF) {
        NV_ERROR_LINE("[WLAN][DIREX]") << "boost::bad_lexical_cast: was:" << narrow << std::endl;
        throw std::runtime_error(std::string("boost::bad_lexical_cast at ") + site);
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

DirExMessager::DirExMessager(std::shared_ptr<Sock> sock, int timeoutSeconds, AbortableRegistry* registry)
    : sock_(std::move(sock)), timeoutSeconds_(timeoutSeconds), registry_(registry), reception_(sock_) {
    if (registry_) registry_->add(this);
    sock_->addListener(this);
}

DirExMessager::~DirExMessager() {
    sock_->removeListener(this);
    if (registry_) registry_->remove(this);
}

// The reader is woken only when it sleeps, and only after the queue lock is
// released: woken under it, the reader would at once block on that lock
// again and cost the socket thread and itself another switch per answer.
// No wake-up is lost: a reader that announced its wait has already entered
// the condition before it let go of the lock.
void DirExMessager::onData(const SockMessage& message) {
    // Received by the reader itself: nothing else is queued then (it took
    // all before it received, and no other thread receives meanwhile), so
    // the chunk goes straight behind what it has, with no lock and no copy
    // of its own.
    if (std::this_thread::get_id() == owner_ && receivingHere_) {
        buffer_.insert(buffer_.end(), message.bytes.data(), message.bytes.data() + message.bytes.size());
        deliveredHere_ = true;
        return;
    }
    bool wake = false;
    {
        Mutex::scoped_lock lock(queueLock_);
        chunks_.push_back(message.bytes);
        wake = readerWaiting_;
    }
    if (wake) arrived_.notifyOne();
}

void DirExMessager::onDisconnected() { abort(); }

// Flag and wake-up under the queue lock: a reader between its abort check
// and its wait holds that lock, so it cannot miss the wake-up. A reader
// that receives itself is interrupted through the socket, within a few
// milliseconds; an interrupt that comes while it does not wait ends its
// next wait, after which it sees the flag.
void DirExMessager::abort() {
    {
        Mutex::scoped_lock lock(queueLock_);
        Abortable::abort();
        readerAborted_ = true;
        arrived_.notifyAll();
    }
    reception_.interrupt();
}

void DirExMessager::send(std::uint16_t type, const ByteBuffer& payload) {
    sock_->send({BuildBinaryMessage(type, payload), 0, ""});
}

// Header, words and text go straight into one message buffer.
void DirExMessager::sendWords(std::uint16_t type, std::initializer_list<std::uint16_t> values,
                              const std::u16string& text) {
    const auto length = static_cast<std::int32_t>(2 * (values.size() + text.size()));
    SockMessage message{ByteBuffer(kMessageHeaderSize + length), 0, ""};
    ByteBufferWriter writer(message.bytes);
    MessageHeader{static_cast<std::uint16_t>(length), type}.write(writer);
    for (auto value : values) writer.putShort(value);
    writer.putWString(text);
    sock_->send(message);
}

void DirExMessager::sendHello() { send(ST_DIREX_HELLO, ByteBuffer()); }

void DirExMessager::sendLogin(const std::string& userName, const std::string& password) {
    ByteBuffer payload(2 * kLogonFieldSize);
    ByteBufferWriter writer(payload);
    putLogonField(writer, userName, "Username buffer size is not correct");
    putLogonField(writer, password, "Password buffer size is not correct");
    send(ST_DIREX_LOGON, payload);
}

void DirExMessager::sendStatisticRequest() { send(ST_DIREX_STATISTIC, ByteBuffer()); }

void DirExMessager::sendReadRequest(std::uint16_t index) { sendWords(ST_DIREX_READ, {index}); }

void DirExMessager::write_entry_send(const DS::Entry& entry, bool isNew, const std::vector<std::string>& columns,
                                     const NumberColumnTable& table) {
    EntryRowWriter writer(columns, table);
    write_entry_send(entry, isNew, writer);
}

void DirExMessager::write_entry_send(const DS::Entry& entry, bool isNew, EntryRowWriter& writer) {
    const std::uint16_t index = isNew ? 0 : entryIndex(entry, "write_entry_send");
    sendWords(ST_DIREX_WRITE, {index}, writer.write(entry));
}

void DirExMessager::delete_entry_send(const DS::Entry& entry) {
    if (entry.isNull("Index")) throw std::runtime_error("delete_entry_send - Index can't be null");
    sendWords(ST_DIREX_DELETE, {entryIndex(entry, "write_entry_delete")});
}

std::pair<std::uint16_t, std::uint16_t> DirExMessager::readHelloResponse() {
    const ByteBuffer& payload = readMessage(ST_DIREX_HELLO_RESPONSE);
    ByteBufferReader reader(payload);
    const std::uint16_t task = reader.getShort();
    return {task, reader.getShort()};
}

std::uint16_t DirExMessager::readLoginResponse() {
    const ByteBuffer& payload = readMessage(ST_DIREX_LOGON_RESPONSE);
    return ByteBufferReader(payload).getShort();
}

// The row is decoded in one pass over the payload: big-endian units, up to
// a zero unit as with every text.
std::pair<std::uint16_t, std::u16string> DirExMessager::readReadResponse() {
    const ByteBuffer& payload = readMessage(ST_DIREX_READ_RESPONSE);
    const std::uint16_t status = ByteBufferReader(payload).getShort();
    const std::uint8_t* in = payload.data() + 2;
    std::u16string text(static_cast<std::size_t>((payload.size() - 2) / 2), u'\0');
    std::size_t length = 0;
    while (length < text.size() && (in[2 * length] != 0 || in[2 * length + 1] != 0)) {
        text[length] = static_cast<char16_t>(in[2 * length] << 8 | in[2 * length + 1]);
        ++length;
    }
    text.resize(length);
    return {status, std::move(text)};
}

std::uint16_t DirExMessager::readWriteResponse(DS::Entry& entry) {
    const ByteBuffer& payload = readMessage(ST_DIREX_WRITE_RESPONSE);
    ByteBufferReader reader(payload);
    const std::uint16_t status = reader.getShort();
    const std::uint16_t index = reader.getShort();
    if (status == 0) {
        const std::string digits = std::to_string(index);
        entry.set("Index", std::u16string(digits.begin(), digits.end()));
    }
    return status;
}

std::uint16_t DirExMessager::readDeleteResponse() {
    const ByteBuffer& payload = readMessage(ST_DIREX_DELETE_RESPONSE);
    return ByteBufferReader(payload).getShort();
}

DirExStatistic DirExMessager::parseStatisticResponse(DS::Schema& schema, std::vector<std::string>& columns,
                                                     NumberColumnTable& table) {
    const ByteBuffer& payload = readMessage(ST_DIREX_STATISTIC_RESPONSE);
    ByteBufferReader reader(payload);
    DirExStatistic statistic;
    statistic.status = reader.getShort();
    statistic.capacity = reader.getShort();
    statistic.entryCount = reader.getShort();
    statistic.unicodeHeader = reader.getShort();
    std::u16string text;
    reader.getWString(text, (payload.size() - 8) / 2);
    buildStatisticSchema(text, schema, columns, table);
    return statistic;
}

// Header and payload are read into the messager's own buffers, which a
// payload of the same length reuses.
const ByteBuffer& DirExMessager::readMessage(std::uint16_t expectedType) {
    readExact(header_.data(), kMessageHeaderSize);
    ByteBufferReader headerReader(header_);
    const MessageHeader h = MessageHeader::read(headerReader);
    const int minimum = dirExMinimumPayload(h.type);
    if (minimum < 0) throw MessagerException("Recieved message not known !!");
    if (h.length > kDirExMaxPayload || h.length < minimum) throw MessagerException("Bad data length field");
    if (h.type != expectedType) throw MessagerException("Protocol error !!!");
    if (payload_.size() != h.length) payload_.resize(h.length);
    readExact(payload_.data(), h.length);
    return payload_;
}

void DirExMessager::readExact(std::uint8_t* out, std::size_t count) {
    if (count > kDirExMaxPayload) throw MessagerException("Protocol error - part too big");
    while (buffer_.size() - offset_ < count) receiveMore();
    if (count > 0) std::memcpy(out, buffer_.data() + offset_, count);
    offset_ += count;
}

// Whatever arrived is taken at once, so that a reader that falls behind
// locks once per burst instead of once per chunk. Holding the reception,
// the reader receives the next chunk itself, which reaches buffer_ through
// its own listener call; otherwise it waits for another thread to deliver
// one. The time-out is that of one wait for data, so a handset that is
// still sending a message cut into many segments is not cut off: only
// silence runs out.
void DirExMessager::receiveMore() {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
    const Deadline deadline = deadlineAfterSeconds(timeoutSeconds_);
    for (;;) {
        if (!taken_.empty()) {
            const ByteBuffer& chunk = taken_.front();
            buffer_.insert(buffer_.end(), chunk.data(), chunk.data() + chunk.size());
            taken_.pop_front();
            return;
        }
        Mutex::scoped_lock lock(queueLock_);
        if (!chunks_.empty()) {
            taken_.swap(chunks_);
            continue;
        }
        if (readerAborted_) throw AbortedException("DirExMessager aborted");
        if (std::chrono::steady_clock::now() >= deadline) throw TimeOutException();
        if (reception_.held()) {
            lock.unlock();
            const Sock::Arrival arrival = receiveHere(deadline);
            if (deliveredHere_) return;
            if (arrival != Sock::Arrival::Unavailable) continue;
            lock.lock();
            if (!chunks_.empty() || readerAborted_) continue;
        }
        readerWaiting_ = true;
        arrived_.timedWait(lock, deadline);
        readerWaiting_ = false;
    }
}

Sock::Arrival DirExMessager::receiveHere(Deadline deadline) {
    struct Within {
        bool& flag;
        explicit Within(bool& f) : flag(f) { flag = true; }
        ~Within() { flag = false; }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;
    } within(receivingHere_);
    deliveredHere_ = false;
    return reception_.receive(deadline);
}

}  // namespace wlan
