#include "QRFileLock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace quorrel {

// Polls without blocking, because flock itself has no time limit. One try is made even when the
// deadline has passed.
bool lockFileUntil(int fd, Deadline deadline) {
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        // Pauses grow from 50 to 100 and 200 microseconds up to 10 ms.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

void unlockFile(int fd) { ::flock(fd, LOCK_UN); }

}  // namespace quorrel
