#include "QRNamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace quorrel {
namespace {

// The user's runtime folder is private to the user (mode 0700); the home
// folder stands in where a session has none.
std::filesystem::path userLockFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "HOME"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

UniqueFd openLockFile(const char* name) {
    const auto folder = userLockFolder();
    if (folder.empty()) return {};
    const auto path = folder / (std::string(".") + name + ".lock");
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::getuid()) return {};
    return fd;
}

}  // namespace

NamedMutex::NamedMutex(const char* name) : lockFile_(openLockFile(name)) {}

NamedMutex::OutputGuard::OutputGuard(NamedMutex& mutex, Deadline deadline)
    : fd_(mutex.lockFile_.get()), held_(fd_ < 0 || lockFileUntil(fd_, deadline)) {}

NamedMutex::OutputGuard::~OutputGuard() {
    if (held_ && fd_ >= 0) unlockFile(fd_);
}

bool BoundedLock::tryLock() {
    std::lock_guard lock(mutex_);
    return !std::exchange(held_, true);
}

bool BoundedLock::lockUntil(Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (!released_.wait_until(lock, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
}

void BoundedLock::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

StateGuard::StateGuard(NamedMutex& mutex) : lock_(mutex.local_), held_(lock_.tryLock()) {
    if (!held_) held_ = lock_.lockUntil(deadline());
}

StateGuard::~StateGuard() {
    if (held_) lock_.unlock();
}

Deadline StateGuard::deadline() {
    if (!deadline_) deadline_ = std::chrono::steady_clock::now() + NamedMutex::kWait;
    return *deadline_;
}

}  // namespace quorrel
