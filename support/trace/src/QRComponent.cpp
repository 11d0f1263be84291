/*
 * Makes and finds function records, keyed by name and thread together, so one function traced in
 * two threads has two records.
 */
#include "QRComponent.h"

namespace quorrel {

FunctionRecord& Component::record(std::string_view function, DWORD thread) {
    std::string key(function);
    key += '\0';
    key.append(reinterpret_cast<const char*>(&thread), sizeof thread);
    // The size before the insertion is the new record's place in the deque.
    auto [it, added] = byNameAndThread_.try_emplace(std::move(key), static_cast<int>(records_.size()));
    if (added) records_.emplace_back(std::string(function), it->second, thread);
    return records_[static_cast<std::size_t>(it->second)];
}

FunctionRecord* Component::recordAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) return nullptr;
    return &records_[static_cast<std::size_t>(index)];
}

}  // namespace quorrel
