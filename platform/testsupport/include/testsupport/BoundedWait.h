// Waits that a test bounds itself, for what would otherwise hang the test
// until CTest kills it without a word. When what the test waits for does not
// happen within the limit, the test fails with a message that says what did
// not happen. A thread stuck where nothing can stop it (a lock, an endless
// wait) would also hang the test's clean-up, so the program then ends at
// once with that failure; when the program runs whole, its later tests do
// not run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "testsupport/ThreadState.h"

namespace testsupport {

// Long enough for a loaded machine and a sanitizer build to do what takes
// milliseconds; shorter than the test's CTest time limit.
inline constexpr std::chrono::seconds kStuckLimit{20};

[[noreturn]] inline void endStuckTest(const std::string& whatDidNotHappen, std::chrono::milliseconds limit) {
    ADD_FAILURE() << whatDidNotHappen << " (not within " << limit.count()
                  << " ms; the program ends here, a thread of it is stuck)";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

// Waits until pred() holds; ends the test with the message when it did not
// within the limit.
template <class Pred>
void awaitOrEnd(Pred pred, const std::string& whatDidNotHappen,
                std::chrono::milliseconds limit = kStuckLimit) {
    if (!waitUntil(pred, limit)) endStuckTest(whatDidNotHappen, limit);
}

// Runs work on a thread of its own and returns its result; ends the test
// with the message when work did not return within the limit.
template <class Work>
auto finishWithin(Work work, const std::string& whatDidNotHappen,
                  std::chrono::milliseconds limit = kStuckLimit) -> std::invoke_result_t<Work> {
    std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
    auto result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(limit) != std::future_status::ready) endStuckTest(whatDidNotHappen, limit);
    worker.join();
    return result.get();
}

// For a call the test must make on its own thread (the GUI thread's loop):
// ends the test with the message unless the watch goes out of scope within
// the limit.
class StuckWatch {
public:
    explicit StuckWatch(std::string whatDidNotHappen, std::chrono::milliseconds limit = kStuckLimit)
        : watcher_([this, what = std::move(whatDidNotHappen), limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) endStuckTest(what, limit);
          }) {}
    ~StuckWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }
    StuckWatch(const StuckWatch&) = delete;
    StuckWatch& operator=(const StuckWatch&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace testsupport
