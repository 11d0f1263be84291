/*
 * Opens the translation file relative to a directory handle and hands it on as a stdio stream.
 * Descriptors are owned by a small guard until the stream takes over, so each failure path closes
 * what was opened before it throws.
 */
#include "TranslationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GlossorFailure.h"
#include "glossor/Glossor.h"
#include "quorrel/Quorrel.h"

namespace glossor {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

Descriptor enterDirectory(const std::string& directory) {
    if (directory.size() > kMaxDirectory) throw GlossorFailure{ERROR_PATH_NOT_FOUND};
    Descriptor dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // An O_PATH open succeeds without search permission on the directory itself, so that is
    // checked separately.
    if (dir.get() < 0 || ::access(directory.c_str(), X_OK) != 0) throw GlossorFailure{ERROR_PATH_NOT_FOUND};
    // Descriptor cannot be copied or moved, so ownership passes through a new one built in the
    // return.
    return Descriptor(dir.release());
}

std::FILE* openInside(const Descriptor& dir, const std::string& fileName) {
    Descriptor file(::openat(dir.get(), fileName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Opening a directory read-only succeeds, hence the type check.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
        throw GlossorFailure{ERROR_INIT_FILE_NOT_FOUND};
    std::FILE* stream = ::fdopen(file.get(), "r");
    if (!stream) throw GlossorFailure{ERROR_INIT_FILE_NOT_FOUND};
    // Only after fdopen has succeeded does the stream own the descriptor; releasing it earlier
    // would leak it on failure.
    file.release();
    return stream;
}

}  // namespace

std::FILE* openTranslationFile(const std::string& directory, const std::string& fileName) {
    const Descriptor dir = enterDirectory(directory);
    return openInside(dir, fileName);
}

TranslationFile::~TranslationFile() { CQuorrelAuto trace(traceComponent_, "~GlossorIFStream"); }

}  // namespace glossor
