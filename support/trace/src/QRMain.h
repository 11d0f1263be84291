// The process-wide trace state: components, call stack and line counter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QRCallstack.h"
#include "QRComponent.h"
#include "QRNamedMutex.h"

namespace quorrel {

class CQRMain {
public:
    static CQRMain& instance();

    int registerComponent(const char* name);
    int setOutput(int component, const char* output);
    int setLevel(int component, int level);
    int clear(int component);
    int enter(int component, int level, const char* function);
    int leave(int component, int level, int function);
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

    // Everything below runs with the state guard held.
    Component& component(int index);
    Component& createComponent(const std::string& name, Deadline deadline);
    int writeLine(Component& component, int level, const std::string& text, Deadline deadline);
    double secondsSinceStart() const;

    NamedMutex mutex_;
    std::vector<std::unique_ptr<Component>> components_;
    CQRCallstack callstack_;
    std::uint32_t lineCounter_ = 0;
    std::optional<DWORD> startTick_;
    int defaultComponent_ = 0;
};

// Level -1 marks errors. A component of level 0 shows errors only, level 1
// adds enter, leave and level-1 lines, and so on; below -1 shows nothing.
bool levelKeeps(int lineLevel, int componentLevel);

}  // namespace quorrel
