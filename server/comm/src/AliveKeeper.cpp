/*
 * Calls keepAlive on the layer once per period from a thread of its own, until the object is
 * destroyed or a call fails. The first call comes one period after the start. Whatever ended the
 * loop, the thread then waits for stopped_, so the destructor has to set that flag before it
 * joins.
 */
#include <thread>

#include "SerialErrorLine.h"
#include "comm/ComLocalModeLayer.h"

namespace comm {

AliveKeeper::AliveKeeper(ComLocalModeLayerImpl& layer, std::chrono::milliseconds period,
                         std::chrono::milliseconds closingPause)
    : layer_(layer), period_(period), closingPause_(closingPause) {
    thread_ = std::make_unique<Thread>([this] { run(); });
}

AliveKeeper::~AliveKeeper() {
    {
        Mutex::scoped_lock lock(lock_);
        running_ = false;
    }
    // The abort stays in force, so a thread that saw running_ still true and goes to sleep only
    // now is stopped as well.
    sleeps_.abort();
    {
        Mutex::scoped_lock lock(lock_);
        stopped_ = true;
        condition_.notifyAll();
    }
    thread_->join();
    thread_.reset();
}

bool AliveKeeper::isRunning() const {
    Mutex::scoped_lock lock(lock_);
    return running_;
}

void AliveKeeper::run() {
    try {
        while (isRunning()) {
            // The group's own sleep: a member object made and destroyed
            // here would race with the abort that calls into it.
            sleeps_.sleepFor(period_);
            layer_.keepAlive();
        }
    } catch (const AbortedException&) {
    } catch (const ComApiException& e) {
        NV_SERIAL_ERROR_LINE(1257) << "MessageDispatcher Thread - ComApiException " << e.what() << std::endl;
    } catch (...) {
        NV_SERIAL_ERROR_LINE(1261) << "MessageDispatcher Thread - Access violation" << std::endl;
    }
    {
        Mutex::scoped_lock lock(lock_);
        while (!stopped_) condition_.wait(lock);
    }
    std::this_thread::sleep_for(closingPause_);
}

}  // namespace comm
