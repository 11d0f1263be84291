// What a test needs to wait for another thread's state instead of sleeping
// for a fixed time: a thread names itself by its kernel id, and the test
// waits, with a time limit, until the kernel shows that thread waiting (in
// a wait of a lock, condition, socket or sleep), or until it has ended.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

// The calling thread's kernel id.
inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The state letter of a thread of this process as the kernel shows it
// (R running, S and D waiting, ...); 0 when there is no such thread.
inline char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The name in parentheses may hold blanks; the state follows its end.
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : 0;
}

// Waits until pred() holds, looking every millisecond; false when it did
// not within the limit.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the thread waits in the kernel.
inline bool waitUntilBlocked(pid_t tid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil(
        [tid] {
            const char state = threadState(tid);
            return state == 'S' || state == 'D';
        },
        limit);
}

// The number of threads of this process.
inline std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace testsupport
