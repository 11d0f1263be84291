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

bool levelKeeps(int lineLevel, int componentLevel) {
    if (componentLevel < -1 || lineLevel < -1) return false;
    if (lineLevel == -1) return true;
    return componentLevel != 0 && lineLevel <= componentLevel;
}

CQRMain& CQRMain::instance() {
    static CQRMain main;
    return main;
}

CQRMain::CQRMain() : mutex_("Quorrel") {
    if (!mutex_.shared()) OutputDebugStringA("Quorrel CQRMain: OpenMutex error\n");
    defaultComponent_ = registerComponent(kOwnComponent);
}

Component& CQRMain::component(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= components_.size()) return *components_.front();
    return *components_[static_cast<std::size_t>(index)];
}

double CQRMain::secondsSinceStart() const {
    const DWORD elapsed = GetTickCount() - startTick_.value_or(0);
    return elapsed * 0.001;
}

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
    NamedMutex::OutputGuard shared(mutex_, deadline);
    if (!shared) return -1;
    return writeToOutput(c.output, line, deadline);
}

Component& CQRMain::createComponent(const std::string& name, Deadline deadline) {
    if (!startTick_) startTick_ = GetTickCount();
    const int index = static_cast<int>(components_.size());
    Component& c = *components_.emplace_back(std::make_unique<Component>(name, index));
    const ComponentSettings settings = readComponentSettings(name);
    if (settings.level) c.level = *settings.level;
    if (settings.output) c.output = *settings.output;
    writeLine(c, 2, formatLine("start trace with level=%d/output='%s'", c.level, c.output.c_str()), deadline);
    return c;
}

int CQRMain::registerComponent(const char* name) {
    StateGuard guard(mutex_);
    if (!guard || !name) return 0;
    for (const auto& c : components_)
        if (c->name() == name) return c->index();
    return createComponent(name, guard.deadline()).index();
}

int CQRMain::setOutput(int index, const char* output) {
    StateGuard guard(mutex_);
    if (!guard) return 0;
    Component& c = component(index);
    const std::string next = output ? output : "";
    writeLine(c, 2, formatLine("trace output changes from '%s' to '%s'", c.output.c_str(), next.c_str()),
              guard.deadline());
    c.output = next;
    return 0;
}

int CQRMain::setLevel(int index, int level) {
    StateGuard guard(mutex_);
    if (!guard) return 0;
    Component& c = component(index);
    writeLine(c, 2, formatLine("trace level changes from %d to %d", c.level, level), guard.deadline());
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

int CQRMain::enter(int index, int level, const char* function) {
    StateGuard guard(mutex_);
    if (!guard) return -1;
    Component& c = component(index);
    const DWORD thread = GetCurrentThreadId();
    const char* name = function ? function : "";
    FunctionRecord& record = c.record(name, thread);
    ++record.calls;
    const bool shown = levelKeeps(level, c.level);
    if (shown)
        writeLine(c, level,
                  formatLine("->\t%d\t%s\t[thread]\t%d\t[calls]\t%d", static_cast<int>(callstack_.size()), name,
                             static_cast<int>(thread), record.calls),
                  guard.deadline());
    CallEntry entry{c.index(), record.index, thread, performanceCounter(), std::nullopt};
    if (shown) entry.memoryAtEntry = currentMemoryStatus();
    callstack_.push(entry);
    return record.index;
}

int CQRMain::leave(int index, int level, int function) {
    StateGuard guard(mutex_);
    if (!guard) return -1;
    Component& c = component(index);
    FunctionRecord* record = c.recordAt(function);
    if (!record) {
        writeLine(c, level,
                  formatLine("ERROR\tFunction %d in Component %d unknown in QuorrelLeave!", function, index),
                  guard.deadline());
        return -1;
    }
    ++record->leaves;
    const DWORD thread = GetCurrentThreadId();
    const auto position = callstack_.findLast(c.index(), function, thread);
    if (!position) {
        writeLine(c, -1,
                  formatLine("CQRCallstack::Leave: component '%s' function '%s' not found in thread %d!?",
                             c.name().c_str(), record->name.c_str(), static_cast<int>(thread)),
                  guard.deadline());
        return function;
    }
    const std::int64_t ticks = performanceCounter() - callstack_.entries()[*position].counterAtEntry;
    record->summedTicks += ticks;
    const int depth = static_cast<int>(callstack_.size()) - 1;
    const CallEntry entry = callstack_.take(*position);
    if (levelKeeps(level, c.level)) {
        std::int64_t takenKb = 0;
        if (entry.memoryAtEntry) {
            const MemoryStatus now = currentMemoryStatus();
            takenKb = (entry.memoryAtEntry->availablePhysical + entry.memoryAtEntry->availableVirtual -
                       now.availablePhysical - now.availableVirtual) /
                      1024;
        }
        const auto msec = ticks * 1000 / performanceFrequency();
        writeLine(c, level,
                  formatLine("<-\t%d\t%s\t[thread]\t%d\t[msec]\t%d\t[KB]\t%d", depth, record->name.c_str(),
                             static_cast<int>(thread), static_cast<int>(msec), static_cast<int>(takenKb)),
                  guard.deadline());
    }
    return function;
}

bool CQRMain::keeps(int index, int level) {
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
    const DWORD thread = GetCurrentThreadId();
    std::string text;
    int pairs = 0;
    for (const CallEntry& entry : callstack_.entries()) {
        if (entry.thread != thread || pairs >= count) break;
        Component& c = component(entry.component);
        const std::string pair = c.name() + ";" + c.recordAt(entry.record)->name + ";";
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
            const double milliseconds = static_cast<double>(record.summedTicks) * 1000.0 / performanceFrequency();
            writeLine(*c, 2,
                      formatLine(">>\t%s\t[calls]\t%d\t[sumtime]\t%5.2f", record.name.c_str(), record.calls,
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
    if (!stamp.empty() && stamp.back() == '\n') stamp.pop_back();
    StateGuard guard(mutex_);
    if (!guard) return 0;
    writeLine(component(index), 1, "Current time is " + stamp, guard.deadline());
    return 0;
}

}  // namespace quorrel
