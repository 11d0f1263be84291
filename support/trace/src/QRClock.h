// Time and memory readings for the enter and leave lines.
#pragma once

#include <cstdint>

namespace quorrel {

// High-resolution counter and its ticks per second.
std::int64_t performanceCounter();
std::int64_t performanceFrequency();

// Available physical memory and available address space of the process, in
// bytes: the leave line shows how much of both a call took.
struct MemoryStatus {
    std::int64_t availablePhysical = 0;
    std::int64_t availableVirtual = 0;
};
MemoryStatus currentMemoryStatus();

}  // namespace quorrel
