#include <thread>

#include "SerialErrorLine.h"
#include "comm/ComLocalModeLayer.h"

namespace {

// A sleep of the keeper's group that ends at once when the group is
// aborted; periods are milliseconds so that a test can shorten them.
class KeeperSleep : public ScopedAbortable {
public:
    explicit KeeperSleep(AbortableRegistry* group) : ScopedAbortable(group) {}

    void sleepFor(std::chrono::milliseconds period) {
        const Deadline deadline = std::chrono::steady_clock::now() + period;
        TimedMutex::scoped_lock lock(mutex_);
        if (aborted_) throw AbortedException("Sleep aborted");
        const bool notified = condition_.timedWait(lock, deadline);
        if (notified || aborted_) throw AbortedException("Sleep aborted");
    }
};

}  // namespace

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
    sleeps_.abort();
    {
        Mutex::scoped_lock lock(lock_);
        stopped_ = true;
        condition_.notifyAll();
    }
    thread_->join();
    thread_.reset();
}

bool AliveKeeper::isRunning() {
    Mutex::scoped_lock lock(lock_);
    return running_;
}

void AliveKeeper::run() {
    try {
        while (isRunning()) {
            KeeperSleep sleep(&sleeps_);
            // An abort that came before this sleep joined the group.
            if (sleeps_.isAborted()) break;
            sleep.sleepFor(period_);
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
