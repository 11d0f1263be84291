// A point in work on another thread where that work waits until the test
// lets it go on, so that the test acts (a cancel, say) at a known moment
// instead of hoping a race lands. One stop per point.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>

#include "testsupport/BoundedWait.h"

namespace testsupport {

class StopPoint {
public:
    // what: the work and where it stops, for the failure messages.
    explicit StopPoint(std::string what) : what_(std::move(what)) {}

    // On the work's thread. Bounded, so that work never released leaves no
    // thread stuck.
    void stopHere() {
        reached_.set_value();
        if (released_.wait_for(kStuckLimit) != std::future_status::ready)
            ADD_FAILURE() << what_ << ": not released from its stop";
    }

    // On the test's thread: ends the test when the work did not get there.
    void awaitStop() {
        if (stopped_.wait_for(kStuckLimit) != std::future_status::ready)
            endStuckTest(what_ + ": did not reach its stop", kStuckLimit);
    }
    void release() { release_.set_value(); }

private:
    std::string what_;
    std::promise<void> reached_;
    std::future<void> stopped_ = reached_.get_future();
    std::promise<void> release_;
    std::future<void> released_ = release_.get_future();
};

}  // namespace testsupport
