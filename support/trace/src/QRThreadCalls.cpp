#include "QRThreadCalls.h"

namespace quorrel {

FunctionRecord* ThreadCalls::findRecord(int component, std::string_view function, const void* callerText) {
    const auto& records = components_[static_cast<std::size_t>(component)].records;
    const auto found = records.find(function);
    if (found == records.end()) return nullptr;
    recent_[nextRecent_] = Recent{callerText, component, found->second};
    nextRecent_ = (nextRecent_ + 1) % kRecentSlots;
    return found->second;
}

void ThreadCalls::remember(Component& component) {
    const auto index = static_cast<std::size_t>(component.index());
    if (components_.size() <= index) components_.resize(index + 1);
    components_[index].component = &component;
}

void ThreadCalls::remember(int component, FunctionRecord& record) {
    components_[static_cast<std::size_t>(component)].records.try_emplace(record.name, &record);
}

}  // namespace quorrel
