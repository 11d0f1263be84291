// The process-wide trace state: components, the threads' call stacks and
// the line counter.
//
// An enter or leave at a level that writes nothing for a component the
// thread has used before takes no lock: it counts on the thread's own record
// and stack. Everything that writes a line, makes a record or reads across
// threads holds the state guard.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QRComponent.h"
#include "QRNamedMutex.h"
#include "QRThreadCalls.h"

namespace quorrel {

// The calling thread's calls, null until its first trace; owned by the list
// of every thread's calls. Initial-exec, so that every enter and leave reads
// it without a call into the dynamic loader.
inline thread_local ThreadCalls* currentCalls __attribute__((tls_model("initial-exec"))) = nullptr;

class CQRMain {
public:
    // In line: every enter and leave starts here.
    static CQRMain& instance() {
        static CQRMain main;
        return main;
    }

    int registerComponent(const char* name);
    int setOutput(int component, const char* output);
    int setLevel(int component, int level);
    int clear(int component);
    struct Entered {
        int function;  // the record's index
        bool shown;    // whether the enter line was written
    };
    // In line, as far as a call at a level that writes nothing goes. The
    // place of the caller's text, when it differs from the name's, is a hint
    // for finding the function record again.
    Entered enter(int component, int level, std::string_view function, const void* callerText = nullptr) {
        ThreadCalls& own = threadCalls();
        const int quiet = own.enterQuietly(component, level, function, callerText ? callerText : function.data());
        if (quiet >= 0) [[likely]]
            return {quiet, false};
        return enterLocked(own, component, level, function);
    }
    int leave(int component, int level, int function) {
        ThreadCalls& own = threadCalls();
        if (own.leaveQuietly(component, level, function)) [[likely]]
            return function;
        return leaveLocked(own, component, level, function);
    }
    // Whether a line of this level would reach the component's outputs.
    bool keeps(int component, int level);
    // Writes a finished text as one line; results as writeLine.
    int writeText(int component, int level, const std::string& text);
    int stack(int count, char* buffer, int bufferSize);
    int statistics();
    int time(int component);
    int defaultComponent() const { return defaultComponent_; }

    CQRMain(const CQRMain&) = delete;
    CQRMain& operator=(const CQRMain&) = delete;

private:
    CQRMain();

    // The calling thread's calls, made and registered at its first use.
    ThreadCalls& threadCalls() {
        if (ThreadCalls* own = currentCalls) [[likely]]
            return *own;
        return registerThread();
    }
    [[gnu::noinline, gnu::cold]] ThreadCalls& registerThread();
    // Out of line, so that the quiet calls stay small.
    [[gnu::noinline]] Entered enterLocked(ThreadCalls& own, int index, int level, std::string_view name);
    [[gnu::noinline]] int leaveLocked(ThreadCalls& own, int index, int level, int function);

    // Everything below runs with the state guard held.
    Component& component(int index);
    Component& component(ThreadCalls& own, int index);
    // Calls in progress in every thread.
    std::size_t callDepth();
    Component& createComponent(const std::string& name, Deadline deadline);
    int writeLine(Component& component, int level, const std::string& text, Deadline deadline);
    double secondsSinceStart() const;

    NamedMutex mutex_;
    std::vector<std::unique_ptr<Component>> components_;
    std::mutex threadsMutex_;
    std::vector<std::shared_ptr<ThreadCalls>> threads_;
    std::uint32_t lineCounter_ = 0;
    std::optional<DWORD> startTick_;
    int defaultComponent_ = 0;
};

}  // namespace quorrel
