// The login: find the handset by MAC, ask it for its directory-exchange
// service, connect, hello, log on with the PIN's digest, close. Runs on a
// thread of its own; a cancel reaches whatever it is waiting for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "comm/ByteBuffer.h"
#include "comm/SafeBufferQueue.h"
#include "comm/Sock.h"
#include "platform/types.h"
#include "platform/scope_exit.h"

namespace sandrik {

// Refused log-ons per MAC (the text the client passed, compared exactly),
// for the lifetime of the discovery object. Above 2 the MAC is blocked.
class LoginAttempts {
public:
    bool blocked(const std::string& mac);
    void accepted(const std::string& mac);
    // A refusal; 0x1104 (blocked by the handset) counts as the third.
    // Answers whether the MAC is now blocked.
    bool refused(const std::string& mac, std::uint16_t result);

private:
    std::mutex lock_;
    std::map<std::string, std::int32_t> counters_;
};

struct LoginArguments {
    std::string mac;
    std::string pin;
    std::string nonce;
    std::uint16_t task = 0;
};

// Hands a login's result to the object's thread.
class LoginPoster {
public:
    virtual void postLoginFinished(std::uint32_t login, LONG code) = 0;
    virtual ~LoginPoster() = default;
};

// One login, shared by its thread and the object that started it. Wanted
// is the login's running flag: clear, nothing more is posted.
class LoginJob {
public:
    LoginJob(std::uint32_t number, LoginArguments arguments, LoginAttempts& attempts, LoginPoster& poster);
    ~LoginJob();
    LoginJob(const LoginJob&) = delete;
    LoginJob& operator=(const LoginJob&) = delete;

    std::uint32_t number() const { return number_; }
    bool running();
    // Clears the running flag and ends the wait the thread is in.
    void cancel();

    // The login thread's side.
    const LoginArguments& arguments() const { return arguments_; }
    // The PIN, wiped from the job once the thread has it.
    std::string takePin();
    LoginAttempts& attempts() { return attempts_; }
    // Runs a wait that abort ends early; throws AbortedException when the
    // login was cancelled before it.
    template <class Wait>
    auto abortable(std::function<void()> abort, Wait&& wait) {
        enter(std::move(abort));
        const platform::ScopeExit leaving([this] { leave(); });
        return wait();
    }
    // Posts the result while the login is wanted and marks it ended.
    void finish(LONG code);

private:
    void enter(std::function<void()> abort);
    void leave();

    const std::uint32_t number_;
    LoginArguments arguments_;
    LoginAttempts& attempts_;
    LoginPoster& poster_;
    std::mutex lock_;  // guards the flags and the abort
    std::condition_variable abortDone_;
    bool running_ = true;
    bool ended_ = false;
    bool aborting_ = false;  // a cancel calls abort_: it stays until then
    std::function<void()> abort_;
};

// The listener of the login connection: every received chunk goes into the
// queue, from which the login reads the messages.
class MyReader : public comm::DataReaderSink {
public:
    MyReader(std::shared_ptr<comm::Sock> sock, comm::SafeBufferQueue& queue);
    ~MyReader() override;
    MyReader(const MyReader&) = delete;
    MyReader& operator=(const MyReader&) = delete;
    void onData(const comm::SockMessage& message) override { queue_.push(message.bytes); }
    void onDisconnected() override {}

private:
    std::shared_ptr<comm::Sock> sock_;
    comm::SafeBufferQueue& queue_;
};

struct LogonMessage {
    std::uint16_t type = 0;
    comm::ByteBuffer payload;
};

// Exactly one message of the stream: the 12 header bytes, then the payload
// the header names, whatever the chunks. Throws TimeOutException when it is
// not whole by the deadline (seconds from now).
LogonMessage ReadLogonMessage(comm::SafeBufferQueue& queue, int seconds);

// The 80 bytes of the log-on: user name and password, each NUL-terminated
// in 40 bytes; the password is the digest of PIN and nonce when the handset
// asks for one, else empty. Throws for a user name of 40 bytes or more.
comm::ByteBuffer BuildLogonPayload(const std::string& user, const std::string& password);

// The functor of the login thread.
class LoginThread {
public:
    explicit LoginThread(std::shared_ptr<LoginJob> job) : job_(std::move(job)) {}
    void operator()();

private:
    LONG attempt();
    LONG logOn(const std::string& ip, std::uint16_t port, const comm::ByteBuffer& logon);

    std::shared_ptr<LoginJob> job_;
};

}  // namespace sandrik
