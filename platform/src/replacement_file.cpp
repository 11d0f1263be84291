#include "platform/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A link is followed to the file it names, so that a file kept in a synced
// folder and linked from here goes on receiving the writes. A link to a
// file that does not exist yet names where the new file goes.
std::filesystem::path followLinks(const std::filesystem::path& target) {
    constexpr int kMostLinks = 40;  // as the kernel's own limit on a path
    std::filesystem::path path = target;
    for (int followed = 0; followed < kMostLinks; ++followed) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        const auto next = std::filesystem::read_symlink(path, error);
        if (error) fail(error.value(), "cannot follow the link " + path.string());
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    fail(ELOOP, "cannot follow the link " + target.string());
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Read from the process's status rather than set and reset with umask(),
// which would change it for every other thread for a moment.
mode_t processUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// The old file's rights, owner and group pass to its replacement; a new
// file gets what the umask allows, as open() would have given it.
void takeOverRights(int fd, const std::filesystem::path& replaced, const std::string& temporary) {
    struct stat old {};
    if (::stat(replaced.c_str(), &old) != 0) {
        if (errno != ENOENT) fail(errno, "cannot read the rights of " + replaced.string());
        if (::fchmod(fd, 0666 & ~processUmask()) != 0) fail(errno, "cannot set the mode of " + temporary);
        return;
    }
    // Only a privileged process may give a file away; another keeps it
    // its own, as an editor saving a file it may write does.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        errno != EPERM) {
        fail(errno, "cannot set the owner of " + temporary);
    }
    // After fchown, which clears the set-id bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) fail(errno, "cannot set the mode of " + temporary);
}

bool syncFolderQuietly(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& target)
    : replaced_(followLinks(target)), pending_(std::make_unique_for_overwrite<char[]>(kPieceBytes)) {
    const auto folder = folderOf(replaced_);
    // Hidden and without the target's extension, so that a reader of the
    // folder never takes it for one of its files.
    std::string pattern = (folder / ("." + replaced_.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail(errno, "cannot create a file beside " + replaced_.string());
    temporary_ = pattern;
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
    if (sealed_) throw std::logic_error("write to a sealed replacement file");
    if (bytes.size() > kPieceBytes - used_) flush();
    if (bytes.size() >= kPieceBytes) {
        writeOut(bytes);
        return;
    }
    std::memcpy(pending_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

char* ReplacementFile::room(std::size_t bytes) {
    if (sealed_) throw std::logic_error("write to a sealed replacement file");
    if (bytes > kPieceBytes) throw std::length_error("More room asked for than a piece holds");
    if (bytes > kPieceBytes - used_) flush();
    return pending_.get() + used_;
}

void ReplacementFile::restart() {
    if (sealed_) throw std::logic_error("restart of a sealed replacement file");
    used_ = 0;
    if (::ftruncate(fd_, 0) != 0) fail(errno, "cannot truncate " + temporary_.string());
    if (::lseek(fd_, 0, SEEK_SET) != 0) fail(errno, "cannot seek in " + temporary_.string());
}

void ReplacementFile::flush() {
    writeOut(std::string_view(pending_.get(), used_));
    used_ = 0;
}

void ReplacementFile::writeOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot write " + temporary_.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

struct stat ReplacementFile::seal(DataSync sync) {
    if (sealed_) throw std::logic_error("replacement file sealed twice");
    flush();
    takeOverRights(fd_, replaced_, temporary_.string());
    if (sync == DataSync::Now && ::fsync(fd_) != 0) fail(errno, "cannot sync " + temporary_.string());
    struct stat written {};
    if (::fstat(fd_, &written) != 0) fail(errno, "cannot read the status of " + temporary_.string());
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno, "cannot close " + temporary_.string());
    sealed_ = true;
    return written;
}

void ReplacementFile::commit(FolderSync sync) {
    if (!sealed_) seal();
    if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) fail(errno, "cannot replace " + replaced_.string());
    temporary_.clear();
    if (sync == FolderSync::Now) syncFolderQuietly(folderOf(replaced_));
}

void replaceFile(const std::filesystem::path& target, std::string_view bytes) {
    ReplacementFile file(target);
    file.write(bytes);
    file.commit();
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno, "cannot open the folder " + folder.string());
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) fail(error, "cannot sync the folder " + folder.string());
}

}  // namespace platform
