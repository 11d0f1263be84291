// The calls one thread has in progress, oldest first.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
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
        size_.store(entries_.size(), std::memory_order_relaxed);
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

    // Position of the newest entry of this component and record.
    std::optional<std::size_t> findLast(int component, int record) const {
        for (std::size_t i = entries_.size(); i-- > 0;) {
            if (entries_[i].recordIndex == record && entries_[i].component == component) return i;
        }
        return std::nullopt;
    }
    CallEntry take(std::size_t position) {
        CallEntry entry = entries_[position];
        remove(position);
        return entry;
    }
    void remove(std::size_t position) {
        if (position + 1 == entries_.size())
            entries_.pop_back();
        else
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        size_.store(entries_.size(), std::memory_order_relaxed);
    }

private:
    std::vector<CallEntry> entries_;
    std::atomic<std::size_t> size_{0};
};

}  // namespace quorrel
