/*
 * Talks to the phone over the serial link: opens a session, reads the phone book, writes and
 * deletes entries by position, and closes the session. Each operation holds exchangeLock_ from its
 * request to its answer, so a keep-alive from the second thread cannot fall in between. A download
 * is one Read, which gives the number of entries, then one ReadData per entry; a caller that stops
 * early uses SkipReadData to take the rest off the line. stateLock_ guards the opened_ and
 * stopped_ flags, through which the destructor and the keeper thread agree on the end.
 */
#include "ktl500/DirExchange.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "comm/Logger.h"
#include "comm/SafeBufferQueue.h"
#include "ktl500/CommandException.h"

using comm::AbortedException;
using comm::ByteBuffer;
using comm::ByteBufferWriter;
using comm::ComApi2Layer;
using comm::ComApiException;
using comm::Mutex;
using comm::serialTimings;
using comm::Thread;

#define KTL500_ERROR_LINE NV_ERROR_LINE("[KTL500]")

namespace {

// The type byte comes first, then the position if there is one, low byte first, then the text
// bytes. Position 258 goes out as 2, 1.
ByteBuffer frame(KTLFrameType type, std::optional<std::uint16_t> position, const std::string& text, std::size_t from,
                 std::size_t count) {
    const std::size_t head = position ? 3 : 1;
    ByteBuffer buffer(static_cast<std::int32_t>(head + count));
    ByteBufferWriter writer(buffer);
    writer.putByte(static_cast<std::uint8_t>(type));
    if (position) {
        writer.putByte(static_cast<std::uint8_t>(*position & 0xFF));
        writer.putByte(static_cast<std::uint8_t>(*position >> 8));
    }
    if (count > 0) writer.putBytes(text.data() + from, static_cast<std::int32_t>(count));
    return buffer;
}

}  // namespace

// The first frame loses three bytes to type and position, later ones lose one to the type. Were
// kKTLFrameBytes 20, a text of 40 bytes would go as First with 17, Middle with 19 and Last with 4.
// An empty text still gives one Only frame.
std::vector<ByteBuffer> KTLWriteFrames(std::uint16_t position, const std::string& text) {
    std::vector<ByteBuffer> frames;
    const std::size_t n = text.size();
    const bool fits = n + 3 <= kKTLFrameBytes;
    std::size_t sent = fits ? n : kKTLFrameBytes - 3;
    frames.push_back(frame(fits ? KTLFrameType::Only : KTLFrameType::First, position, text, 0, sent));
    while (sent < n) {
        const std::size_t left = n - sent;
        const bool last = left + 1 <= kKTLFrameBytes;
        const std::size_t take = last ? left : kKTLFrameBytes - 1;
        frames.push_back(frame(last ? KTLFrameType::Last : KTLFrameType::Middle, std::nullopt, text, sent, take));
        sent += take;
    }
    return frames;
}

// A non-zero status throws before the keeper thread exists, and the destructor does not run for a
// link that failed here.
KTLDirExchange::KTLDirExchange(std::unique_ptr<ComApi2Layer> layer, ktl500::DisconnectionListenerSink* listener)
    : layer_(std::move(layer)), listener_(listener), timings_(serialTimings()) {
    const std::uint8_t status = Open();
    if (status != 0) throw ktl500::CommandException("Error while opening device", ktl500::kErrorBase + status);
    {
        Mutex::scoped_lock lock(stateLock_);
        // Must be set before the thread starts: run() tests it first and would otherwise go
        // straight to waiting for the stop, with no keep-alive sent.
        opened_ = true;
    }
    keeper_ = std::make_unique<ktl500::AliveKeeperThread>(*this, timings_.linkKeepAliveSeconds);
    // The thread borrows keeper_, which stays alive because the destructor joins the thread before
    // the members go.
    keeperThread_ = std::make_unique<Thread>([keeper = keeper_.get()] { keeper->run(); });
}

KTLDirExchange::~KTLDirExchange() {
    {
        Mutex::scoped_lock lock(stateLock_);
        if (!opened_) return;
        opened_ = false;
    }
    // opened_ is already false here, so a keeper that is busy sending rather than sleeping also
    // leaves its loop.
    sleeps_.abort();
    {
        Mutex::scoped_lock lock(stateLock_);
        stopped_ = true;
        stopCondition_.notifyAll();
    }
    // Joined before Close, so that no keep-alive follows the close message and no listener call
    // comes after the link is gone.
    keeperThread_->join();
    keeperThread_.reset();
    // An exception that left the destructor would end the program, so a failed close is only
    // logged.
    try {
        Close();
    } catch (const std::exception& e) {
        KTL500_ERROR_LINE << "[~KTLDirExchange] close: " << e.what() << std::endl;
    }
}

// Takes one message off the line and insists on its opcode. minimumPayload is the number of bytes
// the caller will index without a check of its own.
ByteBuffer KTLDirExchange::expect(std::uint8_t opcode, const char* name, int seconds, std::int32_t minimumPayload) {
    std::uint8_t code = 0;
    ByteBuffer payload;
    layer_.ReceiveApplicationMessage(code, payload, seconds);
    if (code != opcode) {
        throw KTLDirExchangeException(std::string("KTLDirExchange::Open() - Expected ") + name +
                                      ", was: " + static_cast<char>(code));
    }
    // A cut answer is a broken dialogue, never a read past its end.
    if (payload.size() < minimumPayload) {
        throw KTLDirExchangeException(std::string("KTLDirExchange::Open() - ") + name + " too short: " +
                                      std::to_string(payload.size()) + " bytes");
    }
    return payload;
}

std::uint8_t KTLDirExchange::Open() {
    Mutex::scoped_lock lock(exchangeLock_);
    // An answer left over from an earlier exchange would otherwise be taken for the one to this
    // request.
    layer_.ClearInputQueue();
    layer_.SendApplicationMessage(OP_KTL_OPEN, ByteBuffer());
    return expect(OP_KTL_OPEN, "OP_KTL_OPEN_RESPONSE", timings_.linkOpenSeconds, 1).at(0);
}

// No answer is awaited, only a fixed pause with the exchange lock still held.
void KTLDirExchange::Close() {
    Mutex::scoped_lock lock(exchangeLock_);
    layer_.SendApplicationMessage(OP_KTL_CLOSE, ByteBuffer());
    std::this_thread::sleep_for(timings_.linkClosePause);
}

// Waits for a running exchange to finish. It expects no answer and leaves the input queue alone,
// so it can come between two ReadData calls without losing frames.
void KTLDirExchange::keepAlive() {
    Mutex::scoped_lock lock(exchangeLock_);
    layer_.SendApplicationMessage(OP_KTL_KEEP_ALIVE, ByteBuffer());
}

// Sets count only when the status is 0. The entries follow this answer without another request.
std::uint8_t KTLDirExchange::Read(std::uint16_t& count) {
    Mutex::scoped_lock lock(exchangeLock_);
    layer_.ClearInputQueue();
    layer_.SendApplicationMessage(OP_KTL_READ, ByteBuffer());
    std::uint8_t code = 0;
    ByteBuffer payload;
    layer_.ReceiveApplicationMessage(code, payload, timings_.linkReadSeconds);
    if (code != OP_KTL_READ) {
        throw KTLDirExchangeException(std::string("KTLDirExchange::Open() - Expected OP_KTL_READ_RESPONSE, was: ") +
                                      static_cast<char>(code));
    }
    if (payload.size() < 1) throw KTLDirExchangeException("KTLDirExchange::Open() - OP_KTL_READ_RESPONSE too short");
    const std::uint8_t status = payload.at(0);
    // A refusal may be a single byte, so the two count bytes are required only past this point.
    if (status != 0) return status;
    if (payload.size() < 3) throw KTLDirExchangeException("KTLDirExchange::Open() - OP_KTL_READ_RESPONSE too short");
    count = static_cast<std::uint16_t>(payload.at(1) + 256 * payload.at(2));
    return status;
}

// Unlike the requests, this does not clear the input queue: the frames of this entry may already
// be waiting there. On an exception text may hold part of an entry.
void KTLDirExchange::ReadData(std::string& text) {
    Mutex::scoped_lock lock(exchangeLock_);
    text.clear();
    entryOpen_ = false;
    bool first = true;
    for (;;) {
        // A first frame holds the type and two position bytes.
        const ByteBuffer payload =
            expect(OP_KTL_READ_DATA, "OP_KTL_READ_DATA", timings_.linkReadSeconds, first ? 3 : 1);
        const auto type = static_cast<KTLFrameType>(payload.at(0));
        const bool begins = type == KTLFrameType::Only || type == KTLFrameType::First;
        const bool follows = type == KTLFrameType::Middle || type == KTLFrameType::Last;
        // Recorded before the checks below can throw, so that SkipReadData knows whether the end
        // of this entry is still to come.
        entryOpen_ = type == KTLFrameType::First || type == KTLFrameType::Middle;
        // An entry that ends without its end, or goes on without its start,
        // lost a frame on the line: its text would be another entry's.
        if ((first && follows) || (!first && begins)) {
            throw KTLDirExchangeException("KTLDirExchange::Open() - OP_KTL_READ_DATA frame of type " +
                                          std::to_string(payload.at(0)) + (first ? " at the start of" : " inside") +
                                          " an entry");
        }
        const std::int32_t start = first ? 3 : 1;
        first = false;
        const auto* begin = payload.data() + start;
        const auto* end = payload.data() + payload.size();
        // A frame's text stops at its first zero byte, or at the frame's end if it has none.
        text.append(begin, std::find(begin, end, std::uint8_t{0}));
        // Checked after each frame, so an entry whose last frame never comes cannot grow without
        // bound.
        if (text.size() > kKTLMaxEntryBytes) {
            throw KTLDirExchangeException("KTLDirExchange::Open() - OP_KTL_READ_DATA entry longer than " +
                                          std::to_string(kKTLMaxEntryBytes) + " bytes");
        }
        if (!entryOpen_) return;
    }
}

// entries counts those not yet begun; one broken off in the middle is added here. With two to go
// and one open, three ends are awaited.
void KTLDirExchange::SkipReadData(std::uint16_t entries) {
    Mutex::scoped_lock lock(exchangeLock_);
    int ends = entries + (entryOpen_ ? 1 : 0);
    entryOpen_ = false;
    try {
        while (ends > 0) {
            std::uint8_t code = 0;
            ByteBuffer payload;
            layer_.ReceiveApplicationMessage(code, payload, timings_.linkReadSeconds);
            // Another opcode means the phone has moved on from the entries; that message is
            // consumed.
            if (code != OP_KTL_READ_DATA) return;
            if (payload.size() < 1) continue;
            const auto type = static_cast<KTLFrameType>(payload.at(0));
            // An unknown type counts as an end, just as ReadData returns on one.
            if (type != KTLFrameType::First && type != KTLFrameType::Middle) --ends;
        }
    } catch (const comm::TimeOutException&) {
        // The phone sends no more: the line is as clean as it gets.
    }
}

// The phone answers once for the whole entry, after its last frame, not frame by frame.
std::uint8_t KTLDirExchange::Write(std::uint16_t position, const std::string& text) {
    Mutex::scoped_lock lock(exchangeLock_);
    layer_.ClearInputQueue();
    for (const ByteBuffer& data : KTLWriteFrames(position, text)) layer_.SendApplicationMessage(OP_KTL_WRITE, data);
    return expect(OP_KTL_WRITE, "OP_KTL_WRITE_RESPONSE", timings_.linkWriteSeconds, 1).at(0);
}

// The phone moves its last entry into the hole, so a caller that keeps positions must renumber
// that entry after a status of 0.
std::uint8_t KTLDirExchange::Delete(std::uint16_t position) {
    Mutex::scoped_lock lock(exchangeLock_);
    layer_.ClearInputQueue();
    ByteBuffer payload(2);
    payload.at(0) = static_cast<std::uint8_t>(position & 0xFF);
    payload.at(1) = static_cast<std::uint8_t>(position >> 8);
    layer_.SendApplicationMessage(OP_KTL_DELETE, payload);
    return expect(OP_KTL_DELETE, "OP_KTL_DELETE_RESPONSE", timings_.linkWriteSeconds, 1).at(0);
}

bool KTLDirExchange::isOpened() const {
    Mutex::scoped_lock lock(stateLock_);
    return opened_;
}

// Holds the keeper thread until the destructor sets stopped_, even when the line failed long
// before. The loop guards against wake-ups without a stop.
void KTLDirExchange::waitForStop() {
    {
        Mutex::scoped_lock lock(stateLock_);
        while (!stopped_) stopCondition_.wait(lock);
    }
    std::this_thread::sleep_for(timings_.linkStopPause);
}

namespace ktl500 {

// An abort is the normal end and stays silent; other failures are reported to the listener, if
// there is one, on this thread. No exception from the loop's own calls leaves the thread.
void AliveKeeperThread::run() {
    try {
        while (exchange_.isOpened()) {
            // The group's own sleep, which its abort ends: a member made
            // and destroyed here would race with the abort calling into it.
            exchange_.sleeps_.sleep(period_);
            exchange_.keepAlive();
        }
    } catch (const AbortedException&) {
    } catch (const ComApiException& e) {
        KTL500_ERROR_LINE << "MessageDispatcher Thread - ComApiException " << e.what() << std::endl;
        if (exchange_.listener_) exchange_.listener_->onDisconnected();
    } catch (...) {
        if (exchange_.listener_) exchange_.listener_->onDisconnected();
        KTL500_ERROR_LINE << "MessageDispatcher Thread - Access violation" << std::endl;
    }
    exchange_.waitForStop();
}

}  // namespace ktl500
