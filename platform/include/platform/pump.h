// How a thread sleeps while it waits.
//
// Every thread has a wake descriptor (an eventfd) that becomes readable when
// a message is posted to its queue or an object it waits for is signalled.
// By default a wait sleeps in poll() on it. An event loop that runs on the
// thread (the Qt glue) installs a Sleeper instead, which keeps processing its
// own events until the descriptor is readable or the time runs out.
#pragma once

#include <functional>

namespace platform {

// The calling thread's wake descriptor; created with its queue.
int threadWakeDescriptor();
// Clears the calling thread's wake descriptor.
void drainThreadWakeDescriptor();

// Sleeps on the calling thread until its wake descriptor is readable or
// timeoutMs passes (-1: no limit).
using Sleeper = std::function<void(int wakeFd, int timeoutMs)>;
void setThreadSleeper(Sleeper sleeper);
void clearThreadSleeper();

}  // namespace platform
