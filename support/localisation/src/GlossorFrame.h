// The frame every export and internal step runs in: enter and leave lines,
// and a failure turned into its result code with an error line naming the
// routine that stopped it.
#pragma once

#include <cstdint>

#include "GlossorFailure.h"
#include "glossor/Glossor.h"
#include "quorrel/Quorrel.h"

namespace glossor {

template <class Work>
std::int32_t runTraced(int traceComponent, const char* routine, Work&& work) {
    CQuorrelAuto trace(traceComponent, routine);
    try {
        return work();
    } catch (const GlossorFailure& failure) {
        QuorrelError(traceComponent, "%s, %X", routine, static_cast<unsigned>(failure.code));
        return failure.code;
    } catch (...) {
        QuorrelError(traceComponent, "%s, ERROR_UNKNOWN", routine);
        return ERROR_UNKNOWN;
    }
}

}  // namespace glossor
