// The calls one thread has in progress, oldest first.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "QRClock.h"
#include "QRComponent.h"

namespace quorrel {

struct CallEntry {
    int component = 0;
    int recordIndex = 0;
    FunctionRecord* record = nullptr;
    // Counter and memory are read only when the enter line was shown: the
    // clock costs more than a call traced at a level that writes nothing, so
    // such a call is counted but not timed.
    bool timed = false;
    std::int64_t counterAtEntry = 0;
    MemoryStatus memoryAtEntry;
};

// Changed by its own thread only; other threads read its size alone.
class CQRCallstack {
public:
    void push(int component, FunctionRecord& record) {
        CallEntry& entry = entries_.emplace_back();
        entry.component = component;
        entry.recordIndex = record.index;
        entry.record = &record;
        size_.store(size_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // The newest entry, timed from now on.
    void time(std::int64_t counter, const MemoryStatus& memory) {
        CallEntry& entry = entries_.back();
        entry.timed = true;
        entry.counterAtEntry = counter;
        entry.memoryAtEntry = memory;
    }
    std::size_t size() const { return size_.load(std::memory_order_relaxed); }
    const std::vector<CallEntry>& entries() const { return entries_; }

    // The newest entry of this component and record, or null. Calls mostly
    // end in order: it is mostly the newest entry of all.
    const CallEntry* findLast(int component, int record) const {
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
            if (entry->recordIndex == record && entry->component == component) return &*entry;
        }
        return nullptr;
    }
    // An entry that findLast gave.
    void remove(const CallEntry& entry) {
        if (&entry == &entries_.back())
            entries_.pop_back();
        else
            entries_.erase(entries_.begin() + (&entry - entries_.data()));
        size_.store(size_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }

private:
    std::vector<CallEntry> entries_;
    std::atomic<std::size_t> size_{0};
};

}  // namespace quorrel
