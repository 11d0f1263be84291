// The listeners (sinks) of one event source. A notification calls them one
// after another, in the order they were added, on the notifying thread and
// with no lock of the set held, so a sink may call back into its source,
// add or remove sinks (itself too), or wait for another thread that does.
//
// A sink removed during a notification is not called by it any more; once
// remove() returns, no thread calls that sink: remove() waits for a call to
// it in progress on another thread (not for one on its own thread, which is
// how a sink removes itself from inside its call).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace comm {

template <class Sink>
class SinkSet {
public:
    SinkSet() = default;
    SinkSet(const SinkSet&) = delete;
    SinkSet& operator=(const SinkSet&) = delete;

    // A sink added twice is held once.
    void add(Sink* sink) {
        std::lock_guard lock(mutex_);
        if (contains(*sinks_, sink)) return;
        auto next = std::make_shared<List>(*sinks_);
        next->push_back(sink);
        sinks_ = std::move(next);
    }

    // An absent sink is ignored.
    void remove(Sink* sink) {
        std::unique_lock lock(mutex_);
        if (contains(*sinks_, sink)) {
            auto next = std::make_shared<List>(*sinks_);
            next->erase(std::find(next->begin(), next->end(), sink));
            sinks_ = std::move(next);
        }
        const auto self = std::this_thread::get_id();
        callEnded_.wait(lock, [&] {
            return std::none_of(calls_.begin(), calls_.end(),
                                [&](const Call& call) { return call.sink == sink && call.thread != self; });
        });
    }

    [[nodiscard]] bool empty() const { return snapshot()->empty(); }

    // Whether a sink of the set satisfies pred, which only looks at it.
    template <class Pred>
    [[nodiscard]] bool anyOf(Pred pred) const {
        const auto sinks = snapshot();
        return std::any_of(sinks->begin(), sinks->end(), [&](const Sink* sink) { return pred(sink); });
    }

    // Calls call(sink) for every sink of the set as it was when the
    // notification began that is still in it. An exception leaving a sink
    // ends the notification and goes to the caller.
    template <class Call>
    void notify(Call&& call) {
        const auto sinks = snapshot();
        for (Sink* sink : *sinks) {
            if (!enter(sink)) continue;
            Leave leave{*this, sink};
            call(*sink);
        }
    }

private:
    using List = std::vector<Sink*>;
    struct Call {
        Sink* sink;
        std::thread::id thread;
    };
    struct Leave {
        SinkSet& set;
        Sink* sink;
        ~Leave() { set.leave(sink); }
    };

    static bool contains(const List& list, Sink* sink) {
        return std::find(list.begin(), list.end(), sink) != list.end();
    }

    std::shared_ptr<const List> snapshot() const {
        std::lock_guard lock(mutex_);
        return sinks_;
    }

    bool enter(Sink* sink) {
        std::lock_guard lock(mutex_);
        if (!contains(*sinks_, sink)) return false;
        calls_.push_back({sink, std::this_thread::get_id()});
        return true;
    }

    void leave(Sink* sink) {
        {
            std::lock_guard lock(mutex_);
            const auto self = std::this_thread::get_id();
            // The innermost call of this thread to this sink.
            auto it = std::find_if(calls_.rbegin(), calls_.rend(),
                                   [&](const Call& c) { return c.sink == sink && c.thread == self; });
            calls_.erase(std::next(it).base());
        }
        callEnded_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable callEnded_;
    // Replaced, never changed in place, so that a notification walks its
    // snapshot without the lock.
    std::shared_ptr<const List> sinks_ = std::make_shared<const List>();
    std::vector<Call> calls_;  // calls in progress
};

}  // namespace comm
