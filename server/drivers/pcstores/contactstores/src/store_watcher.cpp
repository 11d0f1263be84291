/*
 * Watches one folder with inotify on a thread of its own and calls onChange once per burst of
 * changes made by other programs. run waits in poll, collect gathers the file names the filter
 * lets through, and once no event comes for kQuietMilliseconds, or the burst has lasted too long,
 * each name is checked against the shared OwnWrites. stop wakes the thread through an eventfd and
 * joins it. onChange runs on that thread, so it must not call stop itself.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "contactstores/contact_stores.h"

namespace pcstores {
namespace {

// Creating and modifying are not asked for, so a file being written is reported when it is closed,
// not at each write. IN_MOVED_TO catches files put in place by a rename.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;
// A program that keeps writing still gets its notice now and then.
constexpr int kLongestBurstMilliseconds = 2000;

}  // namespace

StoreWatcher::StoreWatcher(const std::filesystem::path& folder, std::function<bool(const std::string&)> filter,
                           std::shared_ptr<OwnWrites> own, std::function<void()> onChange)
    : folder_(folder), filter_(std::move(filter)), own_(std::move(own)), onChange_(std::move(onChange)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throw ContactStoreError(std::string("cannot watch: ") + std::strerror(errno));
    if (::inotify_add_watch(inotify_, folder_.c_str(), kEvents) < 0) {
        const int error = errno;
        ::close(inotify_);
        throw ContactStoreError("cannot watch " + folder_.string() + ": " + std::strerror(error));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        ::close(inotify_);
        throw ContactStoreError(std::string("cannot watch: ") + std::strerror(errno));
    }
    // The thread starts last, once both descriptors it polls are open.
    thread_ = std::thread([this] { run(); });
}

StoreWatcher::~StoreWatcher() {
    stop();
    ::close(inotify_);
    ::close(wake_);
}

void StoreWatcher::stop() {
    // A second call, such as the destructor's after an explicit stop, finds nothing to join.
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
}

// Reads what inotify has; false once stop was asked.
bool StoreWatcher::collect(std::set<std::string>& names) {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an emptied queue ends the loop here instead of
        // waiting.
        if (got <= 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) {
                const std::string name(event->name);
                if (filter_(name)) names.insert(name);
            }
            // Events vary in length: a 16 byte header with a name field of 16 bytes puts the next
            // one 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void StoreWatcher::run() {
    std::set<std::string> pending;
    auto burstStart = std::chrono::steady_clock::now();
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        int timeout = -1;
        if (!pending.empty()) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - burstStart)
                                    .count();
            // Events closer together than the quiet time would put the notice off for ever, so
            // after 2000 ms poll no longer waits.
            timeout = waited >= kLongestBurstMilliseconds ? 0 : kQuietMilliseconds;
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (fds[1].revents != 0) return;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (pending.empty()) burstStart = std::chrono::steady_clock::now();
            collect(pending);
            const auto waited = std::chrono::steady_clock::now() - burstStart;
            if (waited < std::chrono::milliseconds(kLongestBurstMilliseconds)) continue;
        }
        if (pending.empty()) continue;
        // Quiet: the burst is over. One notice, unless every file is as the
        // store itself left it.
        bool foreign = false;
        for (const auto& name : pending) {
            if (!own_->isOwn(name, stampOf(folder_ / name))) foreign = true;
        }
        pending.clear();
        if (foreign) onChange_();
    }
}

}  // namespace pcstores
