#include "QRClock.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace quorrel {
namespace {

// A 64-bit process has far more address space than any limit we would meet;
// without a limit the space of a 47-bit user half stands in.
constexpr std::int64_t kUserAddressSpace = std::int64_t{1} << 47;

std::int64_t addressSpaceLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return static_cast<std::int64_t>(limit.rlim_cur);
    return kUserAddressSpace;
}

std::int64_t mappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return 0;
    long pages = 0;
    const int read = std::fscanf(statm, "%ld", &pages);
    std::fclose(statm);
    return read == 1 ? static_cast<std::int64_t>(pages) * ::sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

std::int64_t performanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t performanceFrequency() { return 1'000'000'000; }

MemoryStatus currentMemoryStatus() {
    MemoryStatus status;
    struct sysinfo info {};
    if (::sysinfo(&info) == 0)
        status.availablePhysical = static_cast<std::int64_t>(info.freeram) * info.mem_unit;
    status.availableVirtual = addressSpaceLimit() - mappedBytes();
    return status;
}

}  // namespace quorrel
