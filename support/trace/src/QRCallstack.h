// The calls in progress, of every thread of the process, oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QRClock.h"
#include "platform/types.h"

namespace quorrel {

struct CallEntry {
    int component = 0;
    int record = 0;
    DWORD thread = 0;
    std::int64_t counterAtEntry = 0;
    // Read only when the enter line was shown; the leave line then shows
    // what the call took.
    std::optional<MemoryStatus> memoryAtEntry;
};

class CQRCallstack {
public:
    void push(CallEntry entry) { entries_.push_back(entry); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<CallEntry>& entries() const { return entries_; }

    // Position of the newest entry of this component, record and thread.
    std::optional<std::size_t> findLast(int component, int record, DWORD thread) const;
    CallEntry take(std::size_t position);

private:
    std::vector<CallEntry> entries_;
};

}  // namespace quorrel
