// flock with a deadline: a stuck holder in another process must not keep a
// tracing call waiting for ever.
#pragma once

#include <chrono>

namespace quorrel {

using Deadline = std::chrono::steady_clock::time_point;

// Takes an exclusive flock on fd before the deadline; false when it could not.
bool lockFileUntil(int fd, Deadline deadline);
void unlockFile(int fd);

}  // namespace quorrel
