// The send, wait-for-the-matching-answer and retry of a request to a
// handset over UDP, shared by the handset search and the task request: the
// request is sent up to a number of times, each followed by a wait of some
// seconds for an answer that matches what was asked (key). Answers come
// from the sockets' receive threads, an abort from any thread.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "comm/ThreadPrimitives.h"

namespace comm {

template <class Key, class Answer>
class AnswerWait {
public:
    enum class Outcome { Answered, Unanswered, Aborted };
    // Whether an abort while no exchange runs ends the next exchange.
    enum class EarlyAbort { EndsTheNext, Ignored };

    explicit AnswerWait(EarlyAbort earlyAbort) : earlyAbort_(earlyAbort) {}
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;

    // One exchange at a time: begin() accepts answers to key from here on
    // (and abort()s), then exchange() sends and waits. send runs without the
    // lock, since an answer's handler takes it on the receive thread, which
    // a send may have to wait for. answer is written only when Answered.
    void begin(Key key) {
        TimedMutex::scoped_lock lock(mutex_);
        if (earlyAbort_ == EarlyAbort::Ignored) aborted_ = false;
        key_ = std::move(key);
        answer_.reset();
        waiting_ = true;
    }
    [[nodiscard]] Outcome exchange(int attempts, int waitSeconds, const std::function<void()>& send, Answer& answer) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            send();
            if (waitForAnswer(waitSeconds)) break;
        }
        TimedMutex::scoped_lock lock(mutex_);
        waiting_ = false;
        if (aborted_) {
            aborted_ = false;
            return Outcome::Aborted;
        }
        if (!answer_) return Outcome::Unanswered;
        answer = std::move(*answer_);
        return Outcome::Answered;
    }

    // From a receive thread: take(key, answer) tells whether the message
    // answers key and fills the answer; it is asked only while an exchange
    // waits and has no answer yet.
    void offer(const std::function<bool(const Key&, Answer&)>& take) {
        TimedMutex::scoped_lock lock(mutex_);
        if (!waiting_ || answer_) return;
        Answer answer{};
        if (!take(key_, answer)) return;
        answer_ = std::move(answer);
        condition_.notifyAll();
    }

    // From any thread: a running exchange ends Aborted at once.
    void abort() {
        TimedMutex::scoped_lock lock(mutex_);
        if (!waiting_ && earlyAbort_ == EarlyAbort::Ignored) return;
        aborted_ = true;
        condition_.notifyAll();
    }

private:
    // One attempt's wait; true when it ended by an answer or an abort.
    bool waitForAnswer(int waitSeconds) {
        const Deadline deadline = deadlineAfterSeconds(waitSeconds);
        TimedMutex::scoped_lock lock(mutex_);
        while (!answer_ && !aborted_) {
            if (!condition_.timedWait(lock, deadline)) break;
        }
        return answer_ || aborted_;
    }

    const EarlyAbort earlyAbort_;
    TimedMutex mutex_;
    Condition condition_;
    // Guarded by mutex_.
    Key key_{};
    std::optional<Answer> answer_;
    bool waiting_ = false;
    bool aborted_ = false;
};

}  // namespace comm
