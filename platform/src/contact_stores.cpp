/*
 * Stores contacts as vCard text, either in one address book file or in a folder with one file per
 * contact. Both kinds replace files by the same path: the new bytes go to a temporary file in the
 * target's folder, are synced, and are then renamed over the target, so a reader sees the old
 * version or the new one. Before each rename or removal the change is noted in OwnWrites, which
 * the folder watcher also receives, so that the store's own changes can be told from foreign ones.
 * Failures are reported as ContactStoreError, except that a batch collects them by file name.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "platform/contact_stores.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr const char* kSettingsKey = "Software\\Norvane\\Borealis\\PCStores";
constexpr const char* kDataFolder = "Norvane PC-SW";

// The first query asks for type and size, the second fetches the bytes. A missing key, another
// type than REG_SZ and a failed read all give empty text, which callers take as "not configured".
std::string setting(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    std::string value;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ && size > 0) {
        value.resize(size);
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size) != ERROR_SUCCESS) {
            value.clear();
        }
        // The stored size normally counts the terminating zero, so "abc" arrives as four bytes and
        // is cut to three here.
        value.resize(std::strlen(value.c_str()));
    }
    RegCloseKey(key);
    return value;
}

std::filesystem::path dataFolder() {
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::filesystem::path(appData) / kDataFolder;
}

// The error number is passed in because errno may change before the message is built.
[[noreturn]] void fail(const std::string& what, int error) {
    throw ContactStoreError(what + ": " + std::strerror(error));
}

std::string readWhole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path.string(), errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // A read may deliver less than the buffer holds, so only 0 marks the end of the file. An
        // interrupted read is simply repeated.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may set errno itself.
            const int error = errno;
            ::close(fd);
            fail("cannot read " + path.string(), error);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

FileStamp stampOf(const struct stat& st) {
    // The time is joined into nanoseconds: 2 s and 5 ns give 2000000005. With device, inode and
    // size it tells a file from its replacement, even one of equal length.
    return FileStamp{st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                     static_cast<long long>(st.st_size)};
}

bool isVcfName(const std::string& name) {
    // Something must stand before the ending, so ".vcf" alone does not count. Names with a leading
    // dot are left out, which also hides the temporary files of PendingFile. The ending is matched
    // in lower case only.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".vcf") == 0 && name.front() != '.';
}

}  // namespace

std::filesystem::path addressBookPath() {
    const std::string configured = setting("AddressBookFile");
    return configured.empty() ? dataFolder() / "addressbook.vcf" : std::filesystem::path(configured);
}

std::filesystem::path contactsFolderPath() {
    const std::string configured = setting("ContactsFolder");
    return configured.empty() ? dataFolder() / "contacts" : std::filesystem::path(configured);
}

bool contactsFolderInstalled() {
    // A configured folder counts as installed without a look at the disk; only the default one
    // must exist.
    if (!setting("ContactsFolder").empty()) return true;
    std::error_code error;
    return std::filesystem::is_directory(dataFolder() / "contacts", error);
}

// Links are followed, so the stamp is that of the file itself. Every stat failure gives nullopt,
// not just a missing file.
std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// A name is in at most one of the two records: writing a file again cancels its removal, and
// removing it drops its stamp.
void OwnWrites::wrote(const std::string& name, const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(lock_);
    written_[name] = stamp;
    removed_.erase(name);
}

void OwnWrites::removed(const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    written_.erase(name);
    removed_.insert(name);
}

// No stamp means that the file is gone, which is the store's doing only if it was noted as
// removed. Otherwise the stamp must equal the one last written, so a later change by another
// program is not taken for an own one.
bool OwnWrites::isOwn(const std::string& name, const std::optional<FileStamp>& now) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (!now) return removed_.count(name) != 0;
    const auto it = written_.find(name);
    return it != written_.end() && it->second == *now;
}

namespace {

// A symbolic link is written through: the link stays and its target (a
// synced folder, say) gets the new bytes.
std::filesystem::path throughLinks(std::filesystem::path target) {
    // The limit ends the walk when links point at each other in a circle.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(target, error)) return target;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) return target;
        // A relative link counts from the folder that holds it: /a/book.vcf pointing to ../b/x.vcf
        // becomes /a/../b/x.vcf.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// The umask() call can read the mask only by setting it, which would briefly affect files made by
// other threads, so the value is taken from /proc. It is octal there: "0022" becomes 022.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// A replaced file keeps the access rights of the old one; a new one gets
// what the user's umask leaves of read and write for all.
mode_t modeFor(const std::filesystem::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) return old.st_mode & 07777;
    // With the mask 022 this gives 0644.
    return 0666 & ~currentUmask();
}

// A new version written beside its target, not yet renamed over it.
class PendingFile {
public:
    explicit PendingFile(const std::filesystem::path& target) : target_(throughLinks(target)) {
        // The temporary file lies in the target's folder because a rename replaces a file in one
        // step only within one file system.
        std::string pattern = (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) fail("cannot create a file beside " + target_.string(), errno);
        temporary_ = pattern;
        // mkostemp creates the file for its owner alone, so the intended mode has to be set
        // explicitly.
        if (::fchmod(fd_, modeFor(target_)) != 0) {
            // A constructor that throws gets no destructor call, so the file is closed and removed
            // by hand here.
            const int error = errno;
            ::close(fd_);
            ::unlink(temporary_.c_str());
            fail("cannot set the mode of " + temporary_, error);
        }
    }
    // Whatever was not renamed is removed, so an error at any step leaves the old target untouched
    // and no temporary file behind.
    ~PendingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail("cannot write " + temporary_, errno);
            }
            // A write may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Has to come before the rename. Otherwise a crash could leave the final name on a file whose
    // contents never reached the disk.
    void sync() {
        if (::fsync(fd_) != 0) fail("cannot sync " + temporary_, errno);
    }
    int fd() const { return fd_; }
    // The file is complete: closed and recorded as the store's own before
    // the rename, so that the rename's notice is known.
    void close(OwnWrites* own, const std::string& name) {
        struct stat st {};
        // Taken after the last write, so time and size are final. The rename keeps them and the
        // inode, and the stamp still fits afterwards.
        if (::fstat(fd_, &st) != 0) fail("cannot stat " + temporary_, errno);
        if (own) own->wrote(name, stampOf(st));
        const int fd = fd_;
        // Cleared before the close, so that the destructor does not close the same number again
        // when close reports an error.
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot close " + temporary_, errno);
    }
    void rename() {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace " + target_.string(), errno);
        // An empty name tells the destructor that there is nothing left to remove.
        temporary_.clear();
    }
    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path target_;
    std::string temporary_;
    int fd_ = -1;
};

// The renames are on disk only once their folder is.
void syncFolder(const std::filesystem::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is no error, since the files in it have already been
    // replaced.
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

void replaceFile(const std::filesystem::path& target, std::string_view bytes, OwnWrites* own) {
    PendingFile file(target);
    file.write(bytes);
    file.sync();
    // The name noted is the one asked for, even when a link leads to a file called something else.
    file.close(own, target.filename().string());
    file.rename();
    syncFolder(file.target().parent_path());
}

// Works in three rounds: write all the new files, sync once, then rename each. A file that fails
// is entered in the result under its name and the others go on; an empty result means that all
// were replaced.
std::map<std::string, std::string> replaceFiles(const std::filesystem::path& folder,
                                                const std::vector<Replacement>& files, OwnWrites* own) {
    std::map<std::string, std::string> failures;
    std::vector<std::pair<const Replacement*, std::unique_ptr<PendingFile>>> pending;
    pending.reserve(files.size());
    for (const auto& file : files) {
        try {
            auto written = std::make_unique<PendingFile>(folder / file.name);
            written->write(file.bytes);
            pending.emplace_back(&file, std::move(written));
        } catch (const ContactStoreError& e) {
            failures[file.name] = e.what();
        }
    }
    if (pending.empty()) return failures;
    // One sync of the file system puts every new file on disk at once.
    if (::syncfs(pending.front().second->fd()) != 0) {
        const std::string error = std::string("cannot sync ") + folder.string() + ": " + std::strerror(errno);
        // Without the sync no file is renamed. All pending ones are reported as failed, and their
        // destructors remove the temporary files.
        for (const auto& [file, written] : pending) failures[file->name] = error;
        return failures;
    }
    // Links can lead to different folders; the set makes sure that each is synced once, however
    // many files changed in it.
    std::set<std::filesystem::path> folders;
    for (auto& [file, written] : pending) {
        try {
            written->close(own, file->name);
            written->rename();
            folders.insert(written->target().parent_path());
        } catch (const ContactStoreError& e) {
            failures[file->name] = e.what();
        }
    }
    for (const auto& changed : folders) syncFolder(changed);
    return failures;
}

AddressBookFile::AddressBookFile(std::filesystem::path path) : path_(std::move(path)) {}

bool AddressBookFile::readable() const {
    struct stat st {};
    // A missing file counts as readable, because load turns it into an empty address book.
    if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT;
    // Checked before the open, which would wait for a writer if the path were a named pipe.
    if (!S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

vcard::Document AddressBookFile::load() {
    // Cleared first, so that an exception while reading or parsing leaves it false. save then
    // refuses to overwrite contacts that were never loaded.
    loadedCompletely_ = false;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        // A missing file is a complete, empty address book, and a later save may create it.
        loadedCompletely_ = true;
        return {};
    }
    vcard::Document document = vcard::parse(readWhole(path_));
    loadedCompletely_ = true;
    return document;
}

void AddressBookFile::save(const vcard::Document& document) {
    if (!loadedCompletely_) throw ContactStoreError(path_.string() + " was not read completely; it is kept as it is");
    replaceFile(path_, vcard::write(document), own_.get());
}

void AddressBookFile::watch(std::function<void()> onChange) {
    if (watcher_) throw ContactStoreError(path_.string() + " is watched already");
    const std::string name = path_.filename().string();
    // The folder is watched and filtered by name, since each save puts a new file in place of the
    // old one and a watch on the file itself would stay with the old.
    watcher_ = std::make_unique<StoreWatcher>(
        path_.parent_path(), [name](const std::string& changed) { return changed == name; }, own_,
        std::move(onChange));
}

void AddressBookFile::unwatch() { watcher_.reset(); }

ContactsFolder::ContactsFolder(std::filesystem::path path) : path_(std::move(path)) {}

bool ContactsFolder::readable() const {
    std::error_code error;
    std::filesystem::directory_iterator it(path_, error);
    return !error;
}

std::vector<std::string> ContactsFolder::names() const {
    std::error_code error;
    std::vector<std::string> result;
    for (std::filesystem::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isVcfName(name)) result.push_back(name);
    }
    // A listing broken off by an error is thrown away, so that contacts not reached are not
    // mistaken for deleted ones.
    if (error) throw ContactStoreError("cannot list " + path_.string() + ": " + error.message());
    // The file system gives names in no fixed order; sorting makes the result repeatable.
    std::sort(result.begin(), result.end());
    return result;
}

vcard::Document ContactsFolder::read(const std::string& name) const { return vcard::parse(readWhole(path_ / name)); }

void ContactsFolder::write(const std::string& name, const vcard::Document& document) {
    replaceFile(path_ / name, vcard::write(document), own_.get());
}

std::map<std::string, std::string> ContactsFolder::writeAll(const std::vector<Replacement>& files) {
    return replaceFiles(path_, files, own_.get());
}

void ContactsFolder::remove(const std::string& name) {
    // Noted before the unlink, so that the watcher's notice cannot arrive ahead of the record. A
    // file already gone counts as removed.
    own_->removed(name);
    if (::unlink((path_ / name).c_str()) != 0 && errno != ENOENT) fail("cannot remove " + (path_ / name).string(), errno);
}

std::string ContactsFolder::newUid() {
    // Each thread has its own generator, seeded once, so no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    char text[37];
    // Gives a random UUID of version 4: the fixed 4 opens the third group. The fourth keeps 14
    // random bits and sets the top two to binary 10, so 0xFFFF becomes bfff and 0 becomes 8000.
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>(high >> 16 & 0xFFFF), static_cast<unsigned>(high & 0xFFF),
                  static_cast<unsigned>((low >> 48 & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

std::string ContactsFolder::fileNameFor(const std::string& uid) {
    // Only characters that are safe in a file name of any system.
    std::string name;
    for (char c : uid) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        // Replaces byte by byte: "a:b/c" becomes "a_b_c.vcf", and a letter of two UTF-8 bytes
        // becomes two underscores.
        name.push_back(safe ? c : '_');
    }
    // An empty uid gets a random name, so calling again with it gives a different one.
    if (name.empty()) name = newUid();
    return name + ".vcf";
}

void ContactsFolder::watch(std::function<void()> onChange) {
    if (watcher_) throw ContactStoreError(path_.string() + " is watched already");
    // Uses the same name test as names(), so changes are reported just for files that would also
    // be listed. A second watch needs unwatch first.
    watcher_ = std::make_unique<StoreWatcher>(path_, isVcfName, own_, std::move(onChange));
}

void ContactsFolder::unwatch() { watcher_.reset(); }

}  // namespace platform
