// How fast worker results reach a thread that waits in Condition::wait, and
// what that thread costs while nothing arrives.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "comm/DispatchWindow.h"
#include "comm/ThreadPrimitives.h"

using comm::Condition;
using comm::DispatchWindow;
using comm::MessageHandler;
using comm::Mutex;

namespace {

constexpr UINT kMsg = WM_USER + 1;

// The handler runs on the thread that owns the window, the same one that waits, so its counter
// needs no atomic; the workers only post.
struct CountAndWake : MessageHandler {
    long long seen = 0;
    long long expected = 0;
    Mutex* mutex = nullptr;
    Condition* condition = nullptr;
    bool* done = nullptr;
    bool handleMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
        *result = 0;
        // Equality makes this fire once, on the last message: the 200,000th when each worker posts
        // 50,000.
        if (++seen == expected) {
            *done = true;
            condition->notifyOne();
        }
        return true;
    }
};

// Four workers post to a window of the benchmark thread while it waits.
void BM_PostToWaitingThread(benchmark::State& state) {
    const int perWorker = static_cast<int>(state.range(0));
    DispatchWindow window;
    Mutex mutex;
    Condition condition;
    for (auto _ : state) {
        bool done = false;
        CountAndWake handler;
        handler.expected = 4LL * perWorker;
        handler.mutex = &mutex;
        handler.condition = &condition;
        handler.done = &done;
        window.addHandler(kMsg, &handler);
        // The workers get a copy of the handle and touch nothing else of the window.
        HWND hwnd = window.hwnd();
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([hwnd, perWorker] {
                for (int i = 0; i < perWorker; ++i) PostMessageA(hwnd, kMsg, 0, i);
            });
        {
            // A wait may return before the last message has been counted, so the flag decides.
            Mutex::scoped_lock lock(mutex);
            while (!done) condition.wait(lock);
        }
        for (auto& t : workers) t.join();
    }
    state.SetItemsProcessed(state.iterations() * 4LL * perWorker);
}
BENCHMARK(BM_PostToWaitingThread)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts the calling thread's CPU time only: time asleep and the work of other threads are left
// out.
double threadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A wait of 2 s with nothing arriving: a wait that polls shows up here.
void BM_IdleWaitCpu(benchmark::State& state) {
    Mutex mutex;
    Condition condition;
    double cpu = 0;
    for (auto _ : state) {
        double before = threadCpuSeconds();
        Mutex::scoped_lock lock(mutex);
        // The deadline is absolute and nothing notifies the condition, so running into the
        // time-out is the normal end.
        condition.timedWait(lock, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        cpu += threadCpuSeconds() - before;
    }
    state.counters["cpu_seconds_per_2s_wait"] = cpu / static_cast<double>(state.iterations());
}
// One iteration is fixed, or the library would repeat the 2 s wait to fill its minimum time.
BENCHMARK(BM_IdleWaitCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
