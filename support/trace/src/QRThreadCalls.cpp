#include "QRThreadCalls.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace quorrel {

ThreadCalls::ThreadCalls(DWORD thread) : thread_(thread), task_(::gettid()) {}

// Asked only once the thread is marked ended, so a thread that is still
// running costs no system call. A task number the system has given to a new
// thread since keeps the calls a while longer, which is harmless.
bool ThreadCalls::reclaimable() const {
    if (!ended.load(std::memory_order_acquire) || stack_.size() != 0) return false;
    return ::syscall(SYS_tgkill, ::getpid(), task_, 0) != 0 && errno == ESRCH;
}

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
