// The sink set every event source keeps its listeners in.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm/SinkSet.h"

using comm::SinkSet;

namespace {

struct Sink {
    std::function<void(Sink&)> onCall;
    int calls = 0;
    void call() {
        ++calls;
        if (onCall) onCall(*this);
    }
};

void notifyAll(SinkSet<Sink>& set) {
    set.notify([](Sink& s) { s.call(); });
}

TEST(SinkSet, CallsEachSinkOnceInTheOrderAdded) {
    SinkSet<Sink> set;
    std::vector<int> order;
    Sink a, b, c;
    a.onCall = [&](Sink&) { order.push_back(1); };
    b.onCall = [&](Sink&) { order.push_back(2); };
    c.onCall = [&](Sink&) { order.push_back(3); };
    set.add(&b);
    set.add(&a);
    set.add(&c);
    set.add(&b);  // held once
    notifyAll(set);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    set.remove(&a);
    set.remove(&a);  // absent: ignored
    order.clear();
    notifyAll(set);
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
}

TEST(SinkSet, ASinkRemovesItselfDuringANotification) {
    SinkSet<Sink> set;
    Sink a, b;
    a.onCall = [&](Sink& self) { set.remove(&self); };
    set.add(&a);
    set.add(&b);
    notifyAll(set);
    notifyAll(set);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
}

TEST(SinkSet, ASinkRemovedByAnEarlierOneIsNotCalledByTheSameNotification) {
    SinkSet<Sink> set;
    Sink a, b;
    a.onCall = [&](Sink&) { set.remove(&b); };
    set.add(&a);
    set.add(&b);
    notifyAll(set);
    EXPECT_EQ(b.calls, 0);
}

TEST(SinkSet, ASinkCallsBackIntoItsSetDuringANotification) {
    SinkSet<Sink> set;
    Sink a, added;
    int depth = 0;
    a.onCall = [&](Sink&) {
        // Adds, notifies again (nested) and asks; nothing waits for itself.
        set.add(&added);
        if (++depth == 1) notifyAll(set);
        EXPECT_FALSE(set.empty());
    };
    set.add(&a);
    notifyAll(set);
    EXPECT_EQ(a.calls, 2);
    // Added during the outer notification: only the nested one saw it.
    EXPECT_EQ(added.calls, 1);
    notifyAll(set);
    EXPECT_EQ(added.calls, 2);
}

// Once remove returns on another thread, the sink is not called again:
// the remove waits for the call in progress.
TEST(SinkSet, RemoveFromAnotherThreadWaitsForTheCallInProgress) {
    SinkSet<Sink> set;
    std::promise<void> inCall;
    std::atomic<bool> release{false};
    std::atomic<bool> callEnded{false};
    Sink a;
    a.onCall = [&](Sink&) {
        inCall.set_value();
        while (!release) std::this_thread::yield();
        callEnded = true;
    };
    set.add(&a);
    std::thread notifier([&] { notifyAll(set); });
    inCall.get_future().wait();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        set.remove(&a);
        removed = true;
        EXPECT_TRUE(callEnded);
    });
    // The remover cannot finish while the call runs.
    for (int i = 0; i < 100 && !removed; ++i) std::this_thread::yield();
    EXPECT_FALSE(removed);
    release = true;
    remover.join();
    notifier.join();
    notifyAll(set);
    EXPECT_EQ(a.calls, 1);
}

TEST(SinkSet, AnExceptionLeavingASinkEndsTheNotificationAndLeavesTheSetUsable) {
    SinkSet<Sink> set;
    Sink a, b;
    a.onCall = [](Sink&) { throw std::runtime_error("sink failed"); };
    set.add(&a);
    set.add(&b);
    EXPECT_THROW(notifyAll(set), std::runtime_error);
    EXPECT_EQ(b.calls, 0);
    // The failed call is over: removing the sink does not wait for it.
    set.remove(&a);
    notifyAll(set);
    EXPECT_EQ(b.calls, 1);
}

TEST(SinkSet, AnswersWhetherASinkSatisfiesAQuery) {
    SinkSet<Sink> set;
    Sink a, b;
    EXPECT_TRUE(set.empty());
    set.add(&a);
    EXPECT_TRUE(set.anyOf([&](const Sink* s) { return s == &a; }));
    EXPECT_FALSE(set.anyOf([&](const Sink* s) { return s == &b; }));
}

}  // namespace
