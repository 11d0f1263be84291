// While one lives, the process has no room to start another thread: the
// address space is limited to what is mapped now plus a little, and
// threads that wait for its end hold every stack that ended threads left
// for reuse (the C library gives those to new threads without asking for
// memory, so a limit alone lets a start succeed whenever a thread ended
// shortly before). The sanitizers' shadow memory does not bear the limit.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class NoRoomForAThread {
public:
    NoRoomForAThread() {
        holders_.reserve(kMostHolders);
        if (::getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit tight = saved_;
        tight.rlim_cur = mappedBytes() + kHeadroom;
        limited_ = ::setrlimit(RLIMIT_AS, &tight) == 0;
        if (limited_) holdReusableStacks();
    }
    ~NoRoomForAThread() {
        if (limited_) ::setrlimit(RLIMIT_AS, &saved_);
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        end_.notify_all();
        for (std::thread& holder : holders_) holder.join();
    }
    NoRoomForAThread(const NoRoomForAThread&) = delete;
    NoRoomForAThread& operator=(const NoRoomForAThread&) = delete;

    bool limited() const { return limited_; }

private:
    static constexpr std::size_t kMostHolders = 256;
    static constexpr std::size_t kHeadroom = std::size_t{1} << 20;  // less than one thread's stack

    static std::size_t mappedBytes() {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }

    void holdReusableStacks() {
        try {
            while (holders_.size() < kMostHolders) holders_.emplace_back([this] { waitForTheEnd(); });
        } catch (const std::exception&) {
            // the first start that found no stack: none is left to reuse
        }
    }

    void waitForTheEnd() {
        std::unique_lock lock(mutex_);
        end_.wait(lock, [this] { return ended_; });
    }

    rlimit saved_{};
    bool limited_ = false;
    std::mutex mutex_;
    std::condition_variable end_;
    bool ended_ = false;
    std::vector<std::thread> holders_;
};

}  // namespace testsupport
