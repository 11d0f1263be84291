/*
 * Keeps a separate error code per thread, zero until set.
 */
#include "platform/types.h"

namespace {
thread_local DWORD lastError = 0;
}

// Reading does not clear the code.
DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }
