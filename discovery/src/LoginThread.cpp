/*
 * Runs one login on its own thread and posts a single result code unless the login was cancelled.
 * The thread finds the handset by MAC, requests a port for the task, then exchanges hello and
 * log-on messages over TCP, with replies coming through a queue that the socket's listener feeds.
 * The blocking steps run through the job, which holds the abort function of the step in progress
 * so that another thread can cancel it. Refusals are counted per MAC in an object shared by the
 * logins, and a MAC past the limit is turned away before anything is sent.
 */
#include "LoginThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "comm/Abortable.h"
#include "comm/FindDevice.h"
#include "comm/HandsetMessage.h"
#include "comm/Logger.h"
#include "comm/NetworkSettings.h"
#include "comm/TaskRequest.h"
#include "comm/TextConversion.h"
#include "sandrik/SandrikLib.h"

using comm::AbortedException;
using comm::BuildBinaryMessage;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::DeviceRecord;
using comm::FindDevice;
using comm::HandsetLogonDigest;
using comm::kMessageHeaderSize;
using comm::MessageHeader;
using comm::SafeBufferQueue;
using comm::Sock;
using comm::SockProtocol;
using comm::SockRole;
using comm::TaskRequest;
using comm::TimeOutException;

namespace sandrik {
namespace {

// Directory-exchange messages of the log-on.
constexpr std::uint16_t kHello = 1;
constexpr std::uint16_t kHelloAnswer = 2;
constexpr std::uint16_t kLogon = 7;
constexpr std::uint16_t kLogonResult = 8;
constexpr std::uint16_t kClose = 0;
constexpr std::uint16_t kBlockedByHandset = 0x1104;

constexpr int kFieldSize = 40;
constexpr int kAnswerSeconds = 5;
// SafeBufferQueue::read takes at most this many bytes at a time.
constexpr std::int32_t kReadPiece = 255;

// Secrets leave memory as soon as they are used.
void wipe(std::string& text) {
    // The bytes are zeroed before the clear, which only resets the length and would leave them in
    // memory; a plain memset here could be optimised away.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Unlike the string overload, this keeps the buffer's size, so it then reads as zeros.
void wipe(ByteBuffer& buffer) { explicit_bzero(buffer.data(), static_cast<std::size_t>(buffer.size())); }

// Only failed requests come here. A handset that gives no reply is reported as in use, just as a
// failed connect is in logOn.
LONG loginCodeOf(int taskResult) {
    switch (taskResult) {
        case comm::TaskRequestServiceAlreadyRegistered:
        case comm::TaskRequestNoReply:
            return HandsetInUse;
        case comm::TaskRequestAdapterNotFound:
            return ProblemWithNetworkInterface;
        default:
            return LoginUnknownError;
    }
}

}  // namespace

bool LoginAttempts::blocked(const std::string& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    return counters_[mac] > 2;
}

void LoginAttempts::accepted(const std::string& mac) {
    std::lock_guard<std::mutex> guard(lock_);
    counters_[mac] = 0;
}

// Counts a refusal and tells whether the MAC is now blocked. From zero, the first two refusals
// give 1 and 2 and return false, the third gives 3 and returns true. The handset's own block code
// sets 2 first, so that one refusal reaches 3 at once.
bool LoginAttempts::refused(const std::string& mac, std::uint16_t result) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& counter = counters_[mac];
    if (result == kBlockedByHandset) counter = 2;
    ++counter;
    return counter > 2;
}

LoginJob::LoginJob(std::uint32_t number, LoginArguments arguments, LoginAttempts& attempts, LoginPoster& poster)
    : number_(number), arguments_(std::move(arguments)), attempts_(attempts), poster_(poster) {}

// Covers a login whose PIN was never taken by takePin.
LoginJob::~LoginJob() { wipe(arguments_.pin); }

// Turns false as soon as a cancel begins, even though the thread may still be unwinding.
bool LoginJob::running() {
    std::lock_guard<std::mutex> guard(lock_);
    return running_ && !ended_;
}

void LoginJob::cancel() {
    std::function<void()> abort;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Cleared in the same locked section that copies the abort: a step already entered gets
        // aborted, and one not yet entered is refused by enter.
        running_ = false;
        abort = abort_;
        aborting_ = static_cast<bool>(abort);
    }
    // Called without the lock: an abort may wait, and a wait of this
    // thread dispatches messages that can call in again.
    if (!abort) return;
    abort();
    std::lock_guard<std::mutex> guard(lock_);
    aborting_ = false;
    abortDone_.notify_all();
}

// Hands the PIN over once: a second call returns an empty string. The caller must wipe the copy it
// receives.
std::string LoginJob::takePin() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string pin = arguments_.pin;
    wipe(arguments_.pin);
    return pin;
}

void LoginJob::enter(std::function<void()> abort) {
    std::lock_guard<std::mutex> guard(lock_);
    // Catches a cancel that arrived between two blocking steps, when there was no abort to call.
    if (!running_) throw AbortedException("Login cancelled");
    abort_ = std::move(abort);
}

void LoginJob::leave() {
    std::unique_lock<std::mutex> guard(lock_);
    // What the abort reaches must outlive the call.
    abortDone_.wait(guard, [this] { return !aborting_; });
    // Dropped so that a later cancel cannot call into an object that the finished step has since
    // destroyed.
    abort_ = nullptr;
}

void LoginJob::finish(LONG code) {
    // Posted under the lock that cancel takes, so that nothing is posted
    // once a cancel has begun.
    std::lock_guard<std::mutex> guard(lock_);
    if (running_) poster_.postLoginFinished(number_, code);
    running_ = false;
    ended_ = true;
}

// Shares ownership of the socket so that it still exists when the destructor unregisters the
// listener.
MyReader::MyReader(std::shared_ptr<Sock> sock, SafeBufferQueue& queue) : sock_(std::move(sock)), queue_(queue) {
    sock_->addListener(this);
}

MyReader::~MyReader() { sock_->removeListener(this); }

// Reads one whole message, header first, then as many payload bytes as the header announces. One
// deadline covers both, so a handset that trickles bytes cannot extend the wait with each piece.
LogonMessage ReadLogonMessage(SafeBufferQueue& queue, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Each take of a chunk waits at most what is left, in whole seconds.
    auto read = [&](ByteBuffer& out, std::int32_t count) {
        // Rounded up because the queue takes whole seconds: 0.2 s left becomes a wait of 1 s,
        // where truncation would give 0.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw TimeOutException();
        queue.read(out, count, static_cast<int>(left.count()));
    };
    ByteBuffer header(kMessageHeaderSize);
    read(header, kMessageHeaderSize);
    ByteBufferReader reader(header);
    const MessageHeader fields = MessageHeader::read(reader);
    LogonMessage message{fields.type, ByteBuffer(fields.length)};
    // A payload of 600 bytes is taken as 255, 255 and 90; a length of zero skips the loop and
    // leaves the payload empty.
    for (std::int32_t done = 0; done < fields.length;) {
        const std::int32_t count = std::min<std::int32_t>(kReadPiece, fields.length - done);
        ByteBuffer piece(count);
        read(piece, count);
        message.payload.copyFrom(piece, count, 0, done);
        done += count;
    }
    return message;
}

ByteBuffer BuildLogonPayload(const std::string& user, const std::string& password) {
    // At most 39 characters fit, so each 40-byte field keeps at least one terminating zero from
    // the memset below.
    if (user.size() >= kFieldSize) throw std::length_error("User name too long");
    if (password.size() >= kFieldSize) throw std::length_error("Password too long");
    ByteBuffer payload(2 * kFieldSize);
    std::memset(payload.data(), 0, static_cast<std::size_t>(payload.size()));
    std::memcpy(payload.data(), user.data(), user.size());
    std::memcpy(payload.data() + kFieldSize, password.data(), password.size());
    return payload;
}

void LoginThread::operator()() {
    // Stays in force when attempt throws, so a timeout or an abort also ends in this code; finish
    // drops it if the login was cancelled.
    LONG code = LoginUnknownError;
    try {
        code = attempt();
    } catch (const std::exception& e) {
        // The text of a failure never holds the PIN or the digest.
        NV_ERROR_LINE("[DISCOVERY LOGIN]") << "[LoginThread]" << e.what() << std::endl;
    } catch (...) {
        NV_ERROR_LINE("[DISCOVERY LOGIN]") << "[LoginThread][UNKNOWN]" << std::endl;
    }
    job_->finish(code);
}

LONG LoginThread::attempt() {
    const LoginArguments& arguments = job_->arguments();
    std::string pin = job_->takePin();
    // Wipes the PIN on early returns and exceptions too; after the explicit wipe further down it
    // finds an empty string and does nothing.
    struct WipePin {
        std::string& pin;
        ~WipePin() { wipe(pin); }
    } wipePin{pin};
    if (job_->attempts().blocked(arguments.mac)) return LoginServiceBlocked;

    DeviceRecord record;
    FindDevice finder(1, 3);
    const int found =
        job_->abortable([&finder] { finder.abort(); }, [&] { return finder.find(arguments.mac, record); });
    if (found != 0) return HandsetNotFound;

    TaskRequest requester(4, 3);
    std::uint16_t port = 0;
    const int task = job_->abortable([&requester] { requester.abort(); },
                                     [&] { return requester.request(record.ipAddress, arguments.task, port); });
    if (task != comm::TaskRequestOK) return loginCodeOf(task);

    std::string digest;
    // Without password protection the digest stays empty, and the password field goes out as 40
    // zero bytes.
    if (record.passwordProtected) digest = HandsetLogonDigest(pin, arguments.nonce);
    wipe(pin);
    ByteBuffer logon = BuildLogonPayload(record.e164, digest);
    wipe(digest);
    const LONG code = logOn(record.ipAddress, port, logon);
    wipe(logon);
    return code;
}

LONG LoginThread::logOn(const std::string& ip, std::uint16_t port, const ByteBuffer& logon) {
    const LoginArguments& arguments = job_->arguments();
    auto sock = std::make_shared<Sock>(SockProtocol::Tcp, SockRole::Client, port, ip);
    // Declared before the reader, so it is destroyed after it: the listener is unregistered while
    // the queue it refers to still exists.
    SafeBufferQueue queue(1024);
    MyReader reader(sock, queue);
    if (job_->abortable([&sock] { sock->close(); }, [&] { return sock->open(); }) != 0) return HandsetInUse;

    // Sends one message and waits for the next one to arrive, whatever its type; the callers check
    // that. A cancel during the wait aborts the queue, not the socket.
    auto exchange = [&](std::uint16_t type, const ByteBuffer& payload) {
        ByteBuffer message = BuildBinaryMessage(type, payload);
        sock->send({message, port, ip});
        wipe(message);
        return job_->abortable([&queue] { queue.abort(); },
                               [&] { return ReadLogonMessage(queue, kAnswerSeconds); });
    };
    if (exchange(kHello, ByteBuffer()).type != kHelloAnswer) return LoginUnknownError;
    const LogonMessage result = exchange(kLogon, logon);
    // The result code takes two bytes, so a shorter payload is rejected before getShort reads it.
    // Neither this return nor the one above touches the refusal counter.
    if (result.type != kLogonResult || result.payload.size() < 2) return LoginUnknownError;
    ByteBufferReader readResult(result.payload);
    const std::uint16_t value = readResult.getShort();
    // The close message goes out whether the log-on was accepted or refused, before the result is
    // judged.
    sock->send({BuildBinaryMessage(kClose, ByteBuffer()), port, ip});
    sock->close();

    if (value == 0) {
        job_->attempts().accepted(arguments.mac);
        return LoginOK;
    }
    return job_->attempts().refused(arguments.mac, value) ? LoginServiceBlocked : LoginFailed;
}

}  // namespace sandrik
