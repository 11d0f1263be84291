#include "QRNamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

StateGuard::StateGuard(NamedMutex& mutex) : lock_(mutex.local(), std::try_to_lock) {
    if (!lock_.owns_lock()) lock_.try_lock_until(deadline());
}

Deadline StateGuard::deadline() {
    if (!deadline_) deadline_ = std::chrono::steady_clock::now() + NamedMutex::kWait;
    return *deadline_;
}

}  // namespace quorrel
