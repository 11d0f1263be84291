/*
 * Does the part of tracing that needs the state lock: registering components, writing lines, and
 * counting the enters and leaves that the quiet path did not handle. An operation takes a
 * StateGuard, returns without effect when the wait runs out, and hands the guard's deadline to
 * writeLine, so both waits share one limit. The guard is not reentrant: code that holds it must
 * use the private helpers, not another public operation. threadsMutex_ may be taken inside the
 * guard, never the other way round.
 */
#include "QRMain.h"

#include <ctime>

#include "QRFormat.h"
#include "QROutput.h"
#include "QRSettings.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace quorrel {

namespace {
constexpr const char* kOwnComponent = "QUORREL";
}

CQRMain::CQRMain() : mutex_("Quorrel") {
    if (!mutex_.shared()) OutputDebugStringA("Quorrel CQRMain: OpenMutex error\n");
    // Made first, so it has index 0. component() falls back to it for a bad index, and
    // registerComponent returns 0 when it gets no name or no lock.
    defaultComponent_ = registerComponent(kOwnComponent);
}

Component& CQRMain::component(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= components_.size()) return *components_.front();
    return *components_[static_cast<std::size_t>(index)];
}

// The thread remembers the component under its own index, which an index
// outside the table is not.
Component& CQRMain::component(ThreadCalls& own, int index) {
    Component& c = component(index);
    own.remember(c);
    return c;
}

namespace {

// The calling thread's share of the state; marked ended as the thread ends.
// Thread-local objects made before it are destroyed after it and may still
// trace: the calls stay in the list, reached through currentCalls, until the
// thread is gone.
struct ThreadHandle {
    std::shared_ptr<ThreadCalls> calls;
    ~ThreadHandle() {
        if (calls) calls->ended.store(true, std::memory_order_release);
    }
};
thread_local ThreadHandle currentThread;
}  // namespace

ThreadCalls& CQRMain::registerThread() {
    auto calls = std::make_shared<ThreadCalls>(GetCurrentThreadId());
    {
        std::lock_guard lock(threadsMutex_);
        // The list shrinks only here, as a new thread registers.
        std::erase_if(threads_, [](const std::shared_ptr<ThreadCalls>& t) { return t->reclaimable(); });
        threads_.push_back(calls);
    }
    // Must come before the move below, which empties calls. The list's own shared_ptr keeps the
    // object alive behind this raw pointer.
    currentCalls = calls.get();
    currentThread.calls = std::move(calls);
    return *currentCalls;
}

std::size_t CQRMain::callDepth() {
    std::lock_guard lock(threadsMutex_);
    std::size_t depth = 0;
    for (const auto& t : threads_) depth += t->stack().size();
    return depth;
}

double CQRMain::secondsSinceStart() const {
    // Unsigned subtraction stays right when the tick count wraps past zero between the two
    // readings.
    const DWORD elapsed = GetTickCount() - startTick_.value_or(0);
    return elapsed * 0.001;
}

// Returns 0 when the line was written or its level held it back, -2 when the component has no
// output, and -1 when the output could not be had or written. With -2 the line has still gone to
// the debug output and been counted.
int CQRMain::writeLine(Component& c, int level, const std::string& text, Deadline deadline) {
    if (!levelKeeps(level, c.level)) return 0;
    std::string debugLine = formatLine("%d\t%s\t%s\n", static_cast<int>(lineCounter_), c.name().c_str(), text.c_str());
    cutLine(debugLine);
    OutputDebugStringA(debugLine.c_str());
    ++lineCounter_;
    if (c.output.empty()) return -2;
    std::string line = formatLine("%5d\t%4.2f\t%s\t%s\n", static_cast<int>(lineCounter_), secondsSinceStart(),
                                  c.name().c_str(), text.c_str());
    cutLine(line);
    // Taken only now, with the state guard already held, so that other processes are kept waiting
    // for the write alone and not for the formatting.
    NamedMutex::OutputGuard shared(mutex_, deadline);
    if (!shared) return -1;
    return writeToOutput(c.output, line, deadline);
}

Component& CQRMain::createComponent(const std::string& name, Deadline deadline) {
    // Set before the first line is written, since writeLine measures its seconds from here.
    if (!startTick_) startTick_ = GetTickCount();
    const int index = static_cast<int>(components_.size());
    Component& c = *components_.emplace_back(std::make_unique<Component>(name, index));
    const ComponentSettings settings = readComponentSettings(name);
    // Settings are applied before the start line, which therefore obeys the configured level and
    // goes to the configured output.
    if (settings.level) c.level = *settings.level;
    if (settings.output) c.output = *settings.output;
    writeLine(c, 2, formatLine("start trace with level=%d/output='%s'", c.level.load(), c.output.c_str()), deadline);
    return c;
}

int CQRMain::registerComponent(const char* name) {
    StateGuard guard(mutex_);
    if (!guard || !name) return 0;
    // A name registered twice gives the index of the existing component, with its settings
    // unchanged.
    for (const auto& c : components_)
        if (c->name() == name) return c->index();
    return createComponent(name, guard.deadline()).index();
}

int CQRMain::setOutput(int index, const char* output) {
    StateGuard guard(mutex_);
    if (!guard) return 0;
    Component& c = component(index);
    const std::string next = output ? output : "";
    // Written before the change, so the old output receives the notice of where the lines go next.
    writeLine(c, 2, formatLine("trace output changes from '%s' to '%s'", c.output.c_str(), next.c_str()),
              guard.deadline());
    c.output = next;
    return 0;
}

int CQRMain::setLevel(int index, int level) {
    StateGuard guard(mutex_);
    if (!guard) return 0;
    Component& c = component(index);
    // The old level decides whether this line shows: a change from 2 to 0 is written, one from 0
    // to 2 is not.
    writeLine(c, 2, formatLine("trace level changes from %d to %d", c.level.load(), level), guard.deadline());
    c.level = level;
    return 0;
}

int CQRMain::clear(int index) {
    StateGuard guard(mutex_);
    if (!guard) return 0;
    const std::string output = component(index).output;
    NamedMutex::OutputGuard shared(mutex_, guard.deadline());
    if (shared) clearOutput(output, guard.deadline());
    return 0;
}

CQRMain::Entered CQRMain::enterLocked(ThreadCalls& own, int index, int level, std::string_view name) {
    StateGuard guard(mutex_);
    if (!guard) return {-1, false};
    Component& c = component(own, index);
    FunctionRecord& record = c.record(name, own.thread());
    own.remember(c.index(), record);
    // Counted before the line is built, so that the first call shows as 1.
    record.countCall();
    const bool shown = levelKeeps(level, c.level);
    // The depth is read before the push: with no other calls in progress, the outermost call shows
    // 0.
    if (shown)
        writeLine(c, level,
                  formatLine("->\t%d\t%s\t[thread]\t%d\t[calls]\t%d", static_cast<int>(callDepth()),
                             record.name.c_str(), static_cast<int>(own.thread()), record.calls.load()),
                  guard.deadline());
    own.stack().push(c.index(), record);
    // Timed after the line is written, so the cost of writing the enter line is not charged to the
    // call.
    if (shown) own.stack().time(performanceCounter(), currentMemoryStatus());
    return {record.index, shown};
}

int CQRMain::leaveLocked(ThreadCalls& own, int index, int level, int function) {
    StateGuard guard(mutex_);
    if (!guard) return -1;
    Component& c = component(own, index);
    FunctionRecord* record = c.recordAt(function);
    if (!record) {
        writeLine(c, level,
                  formatLine("ERROR\tFunction %d in Component %d unknown in QuorrelLeave!", function, index),
                  guard.deadline());
        return -1;
    }
    // Looks only in the calling thread's stack, newest first, so a recursive function closes its
    // innermost call. A record index from another thread passes the check above but normally finds
    // no entry here.
    const CallEntry* found = own.stack().findLast(c.index(), function);
    if (!found) {
        record->countLeaveWithoutEnter();
        writeLine(c, -1,
                  formatLine("CQRCallstack::Leave: component '%s' function '%s' not found in thread %d!?",
                             c.name().c_str(), record->name.c_str(), static_cast<int>(own.thread())),
                  guard.deadline());
        return function;
    }
    record->countOwnLeave();
    // This call is still on the stack, so subtracting one gives the number its enter line showed,
    // if the other threads' depths have not changed.
    const int depth = static_cast<int>(callDepth()) - 1;
    // Copied because remove erases the element that found points to.
    const CallEntry entry = *found;
    own.stack().remove(*found);
    std::int64_t ticks = 0;
    // A call whose enter line was not shown has no start values; if the level was raised
    // meanwhile, its leave line shows 0 msec and 0 KB.
    if (entry.timed) {
        ticks = performanceCounter() - entry.counterAtEntry;
        record->addTicks(ticks);
    }
    if (levelKeeps(level, c.level)) {
        std::int64_t takenKb = 0;
        if (entry.timed) {
            const MemoryStatus now = currentMemoryStatus();
            // Positive when less memory is available than at entry, negative when more is: a drop
            // of 2097152 bytes gives 2048.
            takenKb = (entry.memoryAtEntry.availablePhysical + entry.memoryAtEntry.availableVirtual -
                       now.availablePhysical - now.availableVirtual) /
                      1024;
        }
        // Whole milliseconds, rounded down: 2500000 ticks at 1000000000 per second give 2.
        const auto msec = ticks * 1000 / performanceFrequency();
        writeLine(c, level,
                  formatLine("<-\t%d\t%s\t[thread]\t%d\t[msec]\t%d\t[KB]\t%d", depth, record->name.c_str(),
                             static_cast<int>(own.thread()), static_cast<int>(msec), static_cast<int>(takenKb)),
                  guard.deadline());
    }
    return function;
}

bool CQRMain::keeps(int index, int level) {
    ThreadCalls& own = threadCalls();
    // A component the thread already knows is judged without the lock, which its atomic level
    // allows.
    if (const Component* known = own.component(index)) return levelKeeps(level, known->level);
    StateGuard guard(mutex_);
    return guard && levelKeeps(level, component(index).level);
}

int CQRMain::writeText(int index, int level, const std::string& text) {
    StateGuard guard(mutex_);
    if (!guard) return -1;
    return writeLine(component(index), level, text, guard.deadline());
}

int CQRMain::stack(int count, char* buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    StateGuard guard(mutex_);
    if (!guard) return 0;
    // The caller's own calls; another thread's calls never stop the walk.
    std::string text;
    int pairs = 0;
    for (const CallEntry& entry : threadCalls().stack().entries()) {
        if (pairs >= count) break;
        const std::string pair = component(entry.component).name() + ";" + entry.record->name + ";";
        // Only whole pairs are copied, with one byte kept for the NUL. With a buffer of 8, a first
        // "A;f;" needs 5 bytes and fits; a second would need 9 and ends the walk.
        if (text.size() + pair.size() + 1 > static_cast<std::size_t>(bufferSize)) break;
        text += pair;
        ++pairs;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return static_cast<int>(text.size());
}

int CQRMain::statistics() {
    StateGuard guard(mutex_);
    if (!guard) return 0;
    for (const auto& c : components_) {
        writeLine(*c, 2, formatLine("[Functions]\t%d", static_cast<int>(c->records().size())), guard.deadline());
        for (const FunctionRecord& record : c->records()) {
            // Covers finished, timed calls only, while the calls column also counts untimed ones;
            // 1500000 ticks show as 1.50.
            const double milliseconds = static_cast<double>(record.summedTicks.load()) * 1000.0 / performanceFrequency();
            writeLine(*c, 2,
                      formatLine(">>\t%s\t[calls]\t%d\t[sumtime]\t%5.2f", record.name.c_str(), record.calls.load(),
                                 milliseconds),
                      guard.deadline());
        }
    }
    return 0;
}

int CQRMain::time(int index) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    if (::localtime_r(&now, &local)) ::asctime_r(&local, text);
    std::string stamp(text);
    // asctime_r ends its text with a newline, which would split the trace line in two.
    if (!stamp.empty() && stamp.back() == '\n') stamp.pop_back();
    StateGuard guard(mutex_);
    if (!guard) return 0;
    writeLine(component(index), 1, "Current time is " + stamp, guard.deadline());
    return 0;
}

}  // namespace quorrel
