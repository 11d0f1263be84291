/*
 * Collects bytes in one 64 KiB piece and passes it on to a temporary file beside the target, which
 * commit() syncs, closes and renames over the target. The members fd_ and temporary_ tell what is
 * still owned: the destructor closes the one and unlinks the other unless commit() has given them
 * up.
 */
#include "ReplacementFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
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

ReplacementFile::ReplacementFile(std::filesystem::path target)
    : target_(std::move(target)), pending_(std::make_unique_for_overwrite<char[]>(kPieceBytes)) {
    std::string pattern = target_.string() + ".XXXXXX";
    // mkostemp fills in the six X's in place, so pattern holds the real name afterwards.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail("create " + pattern);
    temporary_ = pattern;
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
    // With 65,000 bytes collected 536 are free, so a row of 600 flushes first. This also keeps the
    // order when a large block bypasses the piece below.
    if (bytes.size() > kPieceBytes - used_) flush();
    if (bytes.size() >= kPieceBytes) {
        writeOut(bytes);
        return;
    }
    std::memcpy(pending_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

char* ReplacementFile::room(std::size_t bytes) {
    if (bytes > kPieceBytes) throw std::length_error("More room asked for than a piece holds");
    if (bytes > kPieceBytes - used_) flush();
    // The collected count stays as it is until add(), so bytes written here without it are lost.
    return pending_.get() + used_;
}

void ReplacementFile::restart() {
    used_ = 0;
    if (::ftruncate(fd_, 0) != 0) fail("truncate " + temporary_.string());
    // Truncating does not move the file offset; without the seek the next write would leave a gap
    // of zeros in front.
    if (::lseek(fd_, 0, SEEK_SET) != 0) fail("seek " + temporary_.string());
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
            fail("write " + temporary_.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ReplacementFile::commit() {
    flush();
    if (::fsync(fd_) != 0) fail("sync " + temporary_.string());
    const int fd = fd_;
    // Given up before the close, so that the destructor cannot close the same number again when
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) fail("close " + temporary_.string());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("rename to " + target_.string());
    // Cleared only once the rename has succeeded; after any earlier failure the destructor still
    // removes the file.
    temporary_.clear();
    syncFolder(target_.parent_path());
}

}  // namespace ktl
