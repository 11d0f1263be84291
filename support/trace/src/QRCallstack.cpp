/*
 * Searches a call list from its newest end and takes a found entry out by position; erasing shifts
 * later entries down, so a position holds only until the next removal.
 */
#include "QRCallstack.h"

namespace quorrel {

std::optional<std::size_t> CQRCallstack::findLast(int component, int record, DWORD thread) const {
    for (std::size_t i = entries_.size(); i-- > 0;) {
        const CallEntry& e = entries_[i];
        if (e.component == component && e.record == record && e.thread == thread) return i;
    }
    return std::nullopt;
}

CallEntry CQRCallstack::take(std::size_t position) {
    CallEntry entry = entries_[position];
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    return entry;
}

}  // namespace quorrel
