// Calls traced on several threads: each thread's own call stack, the depth
// of the lines over all threads, and statistics that count every thread's
// calls, whether or not the level let them write anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "quorrel/Quorrel.h"

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// A thread that stays inside a traced call until it is let go.
class ThreadInsideACall {
public:
    ThreadInsideACall(int component, const char* function)
        : thread_([this, component, function] {
              CQuorrelAuto scope(component, function);
              std::unique_lock lock(mutex_);
              inside_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this] { return released_; });
          }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    ~ThreadInsideACall() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ThreadInsideACall(const ThreadInsideACall&) = delete;
    ThreadInsideACall& operator=(const ThreadInsideACall&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false, released_ = false;
    std::thread thread_;
};

// The statistics rows of one component: function name and calls.
std::vector<std::pair<std::string, int>> statisticsRows(const std::vector<std::string>& pieces,
                                                        const std::string& component) {
    const std::regex row("\\d+\\t" + component + "\\t>>\\t([^\\t]+)\\t\\[calls\\]\\t(\\d+)\\t\\[sumtime\\]\\t *(\\d+)\\.\\d\\d\\n");
    std::vector<std::pair<std::string, int>> rows;
    for (const auto& piece : pieces) {
        std::smatch m;
        if (std::regex_match(piece, m, row)) rows.emplace_back(m[1], std::stoi(m[2]));
    }
    return rows;
}

// A thread-local object of the caller that runs a last piece of work as its
// thread ends.
struct AtThreadEnd {
    std::function<void()> work;
    ~AtThreadEnd() {
        if (work) work();
    }
};
thread_local AtThreadEnd atThreadEnd;

}  // namespace

// A long call of another thread, begun first, once hid the caller's whole
// stack: the walk went over one list of every thread's calls and stopped at
// the other thread's.
TEST(QuorrelThreads, StackListsTheCallersCallsWhileAnotherThreadIsInsideAnOlderCall) {
    const int component = QuorrelRegister("Walk");
    ThreadInsideACall other(component, "Waiting");
    CQuorrelAuto a(component, "First");
    CQuorrelAuto b(component, "Second");
    char buffer[64] = "junk";
    EXPECT_EQ(QuorrelStack(10, buffer, sizeof buffer), 23);
    EXPECT_STREQ(buffer, "Walk;First;Walk;Second;");
}

TEST(QuorrelThreads, EnterAndLeaveLinesCountTheCallsOfEveryThreadInTheirDepth) {
    const int component = QuorrelRegister("Depth");
    ThreadInsideACall other(component, "Waiting");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    { CQuorrelAuto scope(component, "Shown"); }
    const auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_THAT(pieces[0], HasSubstr("\tDepth\t->\t1\tShown\t"));
    EXPECT_THAT(pieces[1], HasSubstr("\tDepth\t<-\t1\tShown\t"));
}

// Calls at level 0 write nothing and take no lock, yet are counted: each
// thread has its own record of a function, as the statistics show.
TEST(QuorrelThreads, StatisticsCountTheQuietCallsOfEveryThread) {
    constexpr int kThreads = 4, kCalls = 2500;
    const int component = QuorrelRegister("QuietThreads");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([=] {
            for (int i = 0; i < kCalls; ++i) {
                CQuorrelAuto outer(component, "Outer");
                CQuorrelAuto inner(component, "Inner");
            }
        });
    for (auto& t : threads) t.join();
    QuorrelLevel(component, 2);
    platform::DebugCapture capture;
    QuorrelStatistics();
    EXPECT_THAT(capture.pieces(), Contains(HasSubstr("\tQuietThreads\t[Functions]\t8\n")));
    const auto rows = statisticsRows(capture.pieces(), "QuietThreads");
    ASSERT_EQ(rows.size(), 8u);
    for (const auto& [function, calls] : rows) {
        EXPECT_TRUE(function == "Outer" || function == "Inner") << function;
        EXPECT_EQ(calls, kCalls) << function;
    }
}

TEST(QuorrelThreads, StatisticsSumTheTimeOfCallsWhileTracingIsOn) {
    const int component = QuorrelRegister("Timed");
    QuorrelLevel(component, 2);
    for (int i = 0; i < 2; ++i) {
        CQuorrelAuto scope(component, "Sleeps");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    platform::DebugCapture capture;
    QuorrelStatistics();
    std::smatch m;
    const std::string text = capture.text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex(">>\\tSleeps\\t\\[calls\\]\\t2\\t\\[sumtime\\]\\t *(\\d+)\\.\\d\\d")))
        << text;
    EXPECT_GE(std::stoi(m[1]), 60);
}

// Quiet calls on several threads while the level changes and the statistics
// and stacks are read: run under the thread sanitizer, this shows the state
// they share is read and written safely.
TEST(QuorrelThreads, QuietCallsRunBesideLevelChangesAndStatistics) {
    const int component = QuorrelRegister("Busy");
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100 || !stop; ++i) {
                CQuorrelAuto outer(component, "Outer");
                { CQuorrelAuto inner(component, "Inner"); }
                char buffer[64];
                QuorrelStack(4, buffer, sizeof buffer);
            }
        });
    for (int round = 0; round < 50; ++round) {
        QuorrelLevel(component, round % 2 == 0 ? 0 : -2);
        QuorrelStatistics();
        QuorrelRegister(("Later" + std::to_string(round)).c_str());
    }
    stop = true;
    for (auto& t : threads) t.join();
    QuorrelLevel(component, 2);
    platform::DebugCapture capture;
    QuorrelStatistics();
    const auto rows = statisticsRows(capture.pieces(), "Busy");
    EXPECT_EQ(rows.size(), 6u);
}

// A component index outside the table addresses the library's own component,
// also for the first call of a thread.
TEST(QuorrelThreads, AnIndexOutsideTheTableTracesOnTheLibrarysOwnComponent) {
    int entered = -1, left = -1;
    std::thread([&] {
        entered = QuorrelEnter(1000, 1, "Far");
        left = QuorrelLeave(1000, 1, entered);
    }).join();
    EXPECT_GE(entered, 0);
    EXPECT_EQ(left, entered);
    QuorrelLevel(0, 2);
    platform::DebugCapture capture;
    QuorrelStatistics();
    EXPECT_THAT(capture.pieces(), Contains(HasSubstr("\tQUORREL\t>>\tFar\t[calls]\t1\t")));
}

// A thread-local object made before the thread's first trace is destroyed
// after the library's own end-of-thread state, and may trace from its
// destructor. Another thread that registers meanwhile once freed the ending
// thread's calls under it (the address sanitizer shows the use after free).
TEST(QuorrelThreads, ADestructorThatTracesAsItsThreadEndsOutlivesTheLibrarysThreadState) {
    const int component = QuorrelRegister("LateTrace");
    std::promise<void> ending, tidied;
    std::future<void> endingSeen = ending.get_future();
    std::shared_future<void> tidiedSeen = tidied.get_future().share();
    std::thread ender([&, tidiedSeen] {
        atThreadEnd.work = [&, tidiedSeen] {
            ending.set_value();
            tidiedSeen.wait();
            CQuorrelAuto scope(component, "Late");
        };
        CQuorrelAuto first(component, "Early");
    });
    endingSeen.wait();
    std::thread([component] { CQuorrelAuto scope(component, "Meanwhile"); }).join();
    tidied.set_value();
    ender.join();

    QuorrelLevel(component, 2);
    platform::DebugCapture capture;
    QuorrelStatistics();
    const auto rows = statisticsRows(capture.pieces(), "LateTrace");
    EXPECT_THAT(rows, Contains(std::pair<std::string, int>("Late", 1)));
    EXPECT_THAT(rows, Contains(std::pair<std::string, int>("Early", 1)));
}
