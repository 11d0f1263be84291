/*
 * Wraps an eventfd counter: wake() adds 1 and drain() reads it back to 0, so several wakes before
 * a drain count as one.
 */
#include "WakeDescriptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "comm/ThreadPrimitives.h"

WakeDescriptor::WakeDescriptor() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw ThreadResourceError();
}

WakeDescriptor::~WakeDescriptor() { ::close(fd_); }

void WakeDescriptor::wake() const {
    const std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeDescriptor::drain() const {
    std::uint64_t count;
    // With nothing to read, the nonblocking descriptor fails with EAGAIN, which ends the loop at
    // once.
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}
