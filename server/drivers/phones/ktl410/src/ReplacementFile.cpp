#include "ReplacementFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace ktl {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The rename itself is on disk only when its folder is.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target)) {
    std::string pattern = target_.string() + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail("create " + pattern);
    temporary_ = pattern;
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() < kPieceBytes) return;
    writeOut(pending_);
    pending_.clear();
}

void ReplacementFile::writeOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write " + temporary_.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ReplacementFile::commit() {
    writeOut(pending_);
    pending_.clear();
    if (::fsync(fd_) != 0) fail("sync " + temporary_.string());
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("close " + temporary_.string());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("rename to " + target_.string());
    temporary_.clear();
    syncFolder(target_.parent_path());
}

}  // namespace ktl
