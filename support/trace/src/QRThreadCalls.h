// One thread's share of the trace state: its calls in progress, and the
// components and function records it has used, remembered so that a call
// traced at a level that writes nothing needs no lock.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QRCallstack.h"
#include "QRComponent.h"
#include "platform/types.h"

namespace quorrel {

class ThreadCalls {
public:
    // Made on the thread it serves.
    explicit ThreadCalls(DWORD thread);

    DWORD thread() const { return thread_; }
    CQRCallstack& stack() { return stack_; }
    const CQRCallstack& stack() const { return stack_; }

    // Null until remembered; remembering happens with the state lock held.
    Component* component(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < components_.size()
                   ? components_[static_cast<std::size_t>(index)].component
                   : nullptr;
    }
    // The record of a remembered component's function; the place of the
    // caller's text is a hint that spares hashing the name when a call site
    // comes again.
    FunctionRecord* record(int component, std::string_view function, const void* callerText) {
        for (const Recent& recent : recent_) {
            // The text at that place may have changed since: the name decides.
            if (recent.callerText == callerText && recent.component == component && sameName(recent.record->name, function))
                return recent.record;
        }
        return findRecord(component, function, callerText);
    }
    void remember(Component& component);
    void remember(int component, FunctionRecord& record);

    // A call at a level that writes nothing, of a component and function the
    // thread has used before, is counted and stacked here without the lock.
    // The function's index, or -1 when the call needs the lock.
    int enterQuietly(int component, int level, std::string_view function, const void* callerText) {
        const Component* quiet = quietComponent(component, level);
        if (!quiet) return -1;
        FunctionRecord* found = record(component, function, callerText);
        if (!found) return -1;
        found->countCall();
        stack_.push(component, *found);
        return found->index;
    }
    // Whether the leave was done so.
    bool leaveQuietly(int component, int level, int function) {
        if (!quietComponent(component, level)) return false;
        const CallEntry* entry = stack_.findLast(component, function);
        if (!entry) return false;
        entry->record->countOwnLeave();
        if (entry->timed) entry->record->addTicks(performanceCounter() - entry->counterAtEntry);
        stack_.remove(*entry);
        return true;
    }

    // Set as the library's own thread-local state of the thread goes. The
    // thread may still trace after that, from thread-local destructors that
    // run later, so its calls are of no more use only once it is gone from
    // the system, and while calls it left open count in the depth of other
    // threads' lines.
    std::atomic<bool> ended{false};
    bool reclaimable() const;

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    struct Known {
        Component* component = nullptr;
        std::unordered_map<std::string, FunctionRecord*, NameHash, std::equal_to<>> records;
    };

    // Names are short: comparing them in line costs less than the call into
    // the C library that std::string's comparison makes.
    static bool sameName(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        const std::size_t size = a.size();
        if (size < 4) {
            for (std::size_t i = 0; i < size; ++i)
                if (a[i] != b[i]) return false;
            return true;
        }
        if (size < 8) return sameWords<std::uint32_t>(a.data(), b.data(), size);
        return sameWords<std::uint64_t>(a.data(), b.data(), size);
    }
    // Whole words, the last one ending with the name (it may overlap the one
    // before); the name is at least one word long.
    template <class Word>
    static bool sameWords(const char* a, const char* b, std::size_t size) {
        for (std::size_t at = 0; at + sizeof(Word) < size; at += sizeof(Word))
            if (word<Word>(a + at) != word<Word>(b + at)) return false;
        return word<Word>(a + size - sizeof(Word)) == word<Word>(b + size - sizeof(Word));
    }
    template <class Word>
    static Word word(const char* at) {
        Word w;
        std::memcpy(&w, at, sizeof w);
        return w;
    }

    // A component the thread has used before, whose level keeps this line
    // back. Remembered only under its own index, so the index is its own.
    const Component* quietComponent(int index, int level) const {
        const Component* known = component(index);
        return known && !levelKeeps(level, known->level.load(std::memory_order_relaxed)) ? known : nullptr;
    }

    struct Recent {
        const void* callerText = nullptr;
        int component = -1;
        FunctionRecord* record = nullptr;
    };
    static constexpr std::size_t kRecentSlots = 8;
    FunctionRecord* findRecord(int component, std::string_view function, const void* callerText);

    DWORD thread_;
    // The system's identifier of the thread, not the platform's.
    pid_t task_;
    CQRCallstack stack_;
    std::vector<Known> components_;
    // The call sites seen last, replaced in turn.
    std::array<Recent, kRecentSlots> recent_{};
    std::size_t nextRecent_ = 0;
};

}  // namespace quorrel
