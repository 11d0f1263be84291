// A file written beside the one it replaces and renamed over it once it is
// complete and on disk, so that the old file or the new one is there,
// whenever the writing stops.
//
// The replaced file keeps what its owner gave it: its access rights, its
// owner and group where this process may set them, and its place behind a
// symbolic link (the link's target is replaced, the link stays). A file
// that did not exist gets the rights the process's umask allows.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Who brings the new file's data to disk before it is renamed into place.
enum class DataSync {
    Now,       // seal() syncs this file
    ByCaller,  // the caller syncs the whole file system (syncfs) after
               // sealing several files, before committing any of them
};

// Who brings the rename itself to disk.
enum class FolderSync {
    Now,       // commit() syncs the folder
    ByCaller,  // the caller syncs the folder once after several commits
};

class ReplacementFile {
public:
    // Throws std::system_error when the new file cannot be made.
    explicit ReplacementFile(const std::filesystem::path& target);
    // Without commit the new file is removed and the old one stays.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Collected and written in large pieces: callers may hand over one row
    // at a time.
    void write(std::string_view bytes);
    // Room for up to kPieceBytes at the end of what is collected, for a
    // writer that writes there itself; add then takes the bytes written.
    char* room(std::size_t bytes);
    void add(std::size_t bytes) { used_ += bytes; }
    // Drops all that was written: the new file starts again empty.
    void restart();

    // Writes out what is collected, gives the file the old one's rights and
    // closes it. Answers the new file's status, which is what the target
    // will show after commit (a watcher can know its own write by it).
    struct stat seal(DataSync sync = DataSync::Now);
    // Seals if not yet done, then renames the new file over the target.
    void commit(FolderSync sync = FolderSync::Now);

    // The file that is replaced: the target, or where its link points.
    const std::filesystem::path& replaced() const { return replaced_; }

    static constexpr std::size_t kPieceBytes = 64 * 1024;

private:
    void flush();
    void writeOut(std::string_view bytes);

    std::filesystem::path replaced_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool sealed_ = false;
    std::unique_ptr<char[]> pending_;
    std::size_t used_ = 0;  // of pending_
};

// Replaces target's contents with bytes, as above, synced.
void replaceFile(const std::filesystem::path& target, std::string_view bytes);

// Brings a folder's entries (a rename into it) to disk. Throws
// std::system_error when the folder cannot be opened or synced.
void syncFolder(const std::filesystem::path& folder);

}  // namespace platform
