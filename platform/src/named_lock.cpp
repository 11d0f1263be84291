/*
 * Gives a mutex name a meaning across processes by holding flock locks on files derived from that
 * name. NamedLock::open picks the folder and file stem, opens three files, and uses the gate file
 * to make testing for other users and joining them one step. tryLock and unlock then work on the
 * lock file alone. The kernel drops a dead process's flock but leaves the byte it wrote, and that
 * is how an abandoned mutex is recognised.
 */
#include "named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace platform::detail {
namespace {

int openFile(const fs::path& file) {
    // Machine-wide lock files lie in a folder every user can write to: a
    // link planted there must not lead us to open (or create) another file.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Another user's machine-wide lock file can be locked read-only.
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

// Repeats a call broken off by a signal. With LOCK_NB a non-zero result also covers a lock held
// elsewhere.
int lockFile(int fd, int operation) {
    int rc;
    while ((rc = ::flock(fd, operation)) < 0 && errno == EINTR) {
    }
    return rc;
}

// The folder of a name's lock files, and the name's file stem.
fs::path folderFor(std::string& name) {
    const std::string global = "Global\\";
    const std::string local = "Local\\";
    fs::path folder;
    if (name.rfind(global, 0) == 0) {
        name.erase(0, global.size());
        const char* moved = std::getenv("NORVANE_GLOBAL_LOCK_DIR");
        folder = moved && *moved ? fs::path(moved) : fs::path("/tmp/norvane-locks");
        std::error_code ec;
        // create_directories is true only when it made the folder, so an existing one keeps its
        // mode. The separate chmod is needed because the umask trims the mode given at creation.
        if (fs::create_directories(folder, ec)) ::chmod(folder.c_str(), 01777);
        return folder;
    }
    if (name.rfind(local, 0) == 0) name.erase(0, local.size());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    folder = runtime && *runtime ? fs::path(runtime) / "norvane-locks"
                                 : fs::path("/tmp") / ("norvane-locks-" + std::to_string(::getuid()));
    // The error is dropped here; a folder that cannot be made shows up when openFile fails in it.
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

std::string fileStem(const std::string& name) {
    std::string stem;
    // unsigned char keeps bytes above 127 valid for isalnum and keeps both digit indexes within 0
    // to 15.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            stem += static_cast<char>(c);
        } else {
            const char* digits = "0123456789ABCDEF";
            // The percent sign is escaped too, so different names cannot share a stem: "a/b"
            // becomes "a%2Fb", and a literal "a%2Fb" becomes "a%252Fb".
            stem += '%';
            stem += digits[c >> 4];
            stem += digits[c & 15];
        }
    }
    return stem;
}

}  // namespace

std::unique_ptr<NamedLock> NamedLock::open(const std::string& fullName, bool& existed) {
    std::string name = fullName;
    const fs::path folder = folderFor(name);
    const std::string stem = fileStem(name);
    int lockFd = openFile(folder / (stem + ".lock"));
    int openFd = openFile(folder / (stem + ".open"));
    int gateFd = openFile(folder / (stem + ".gate"));
    if (lockFd < 0 || openFd < 0 || gateFd < 0) {
        for (int fd : {lockFd, openFd, gateFd})
            if (fd >= 0) ::close(fd);
        return nullptr;
    }
    // Under the gate, nobody else is between testing and joining.
    lockFile(gateFd, LOCK_EX);
    // flock conflicts are judged per opening of the file, so a fresh descriptor is needed to test
    // for holders of the shared lock.
    int probe = openFile(folder / (stem + ".open"));
    existed = probe >= 0 && lockFile(probe, LOCK_EX | LOCK_NB) != 0;
    // Closing the probe drops its exclusive lock; otherwise the shared lock below would wait for
    // this very process.
    if (probe >= 0) ::close(probe);
    lockFile(openFd, LOCK_SH);
    ::close(gateFd);
    return std::unique_ptr<NamedLock>(new NamedLock(lockFd, openFd));
}

NamedLock::~NamedLock() {
    ::close(lockFd_);
    ::close(openFd_);
}

bool NamedLock::tryLock(bool& abandoned) {
    if (lockFile(lockFd_, LOCK_EX | LOCK_NB) != 0) return false;
    char held = 0;
    // A leftover '1' means the last owner never reached unlock. A new, empty file reads zero bytes
    // and counts as not abandoned.
    abandoned = ::pread(lockFd_, &held, 1, 0) == 1 && held == '1';
    const char mark = '1';
    (void)!::pwrite(lockFd_, &mark, 1, 0);
    return true;
}

void NamedLock::unlock() {
    // The mark is cleared while the lock is still held; done afterwards, it could overwrite the
    // '1' of the next owner.
    const char mark = '0';
    (void)!::pwrite(lockFd_, &mark, 1, 0);
    lockFile(lockFd_, LOCK_UN);
}

}  // namespace platform::detail
