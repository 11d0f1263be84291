// A registered component with its settings and the functions traced in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/types.h"

namespace quorrel {

// Level -1 marks errors. A component of level 0 shows errors only, level 1
// adds enter, leave and level-1 lines, and so on; below -1 shows nothing.
inline bool levelKeeps(int lineLevel, int componentLevel) {
    if (componentLevel < -1 || lineLevel < -1) return false;
    if (lineLevel == -1) return true;
    return componentLevel != 0 && lineLevel <= componentLevel;
}

// The counters are written without the state lock: a record belongs to one
// thread (records are found by name and thread), and only that thread counts
// its calls, leaves and time. A leave that finds no enter (from another
// thread, say) still counts, on a counter that any thread may change.
// A record has a cache line to itself: the records of one function in
// several threads lie side by side, and threads counting on a shared line
// would wait for each other.
struct alignas(64) FunctionRecord {
    FunctionRecord(std::string recordName, int recordIndex, DWORD recordThread)
        : name(std::move(recordName)), index(recordIndex), thread(recordThread) {}

    const std::string name;
    const int index;
    const DWORD thread;
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> summedTicks{0};

    int leaves() const { return ownLeaves.load() + unmatchedLeaves.load(); }

    // By the record's own thread only.
    void countCall() { bump(calls, 1); }
    void countOwnLeave() { bump(ownLeaves, 1); }
    void addTicks(std::int64_t ticks) { bump(summedTicks, ticks); }
    // By any thread.
    void countLeaveWithoutEnter() { unmatchedLeaves.fetch_add(1, std::memory_order_relaxed); }

private:
    template <class Value>
    static void bump(std::atomic<Value>& counter, Value by) {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    std::atomic<int> ownLeaves{0};
    std::atomic<int> unmatchedLeaves{0};
};

class Component {
public:
    Component(std::string name, int index) : name_(std::move(name)), index_(index) {}

    const std::string& name() const { return name_; }
    int index() const { return index_; }

    // Read without the state lock by calls that may write nothing.
    std::atomic<int> level{0};
    std::string output;

    // The record of this function in this thread, made on first use. Records
    // never move: threads keep pointers to their own.
    FunctionRecord& record(std::string_view function, DWORD thread);
    FunctionRecord* recordAt(int index);
    const std::deque<FunctionRecord>& records() const { return records_; }

private:
    std::string name_;
    int index_;
    std::deque<FunctionRecord> records_;
    // Function name and thread, joined by a NUL, to the record's index.
    std::unordered_map<std::string, int> byNameAndThread_;
};

}  // namespace quorrel
