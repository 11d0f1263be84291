/*
 * Finds the two contact stores through per-user settings, reads their vCard files whole and
 * replaces them by writing a new version beside the target and renaming it. Saves and removals go
 * through an OwnWrites record that the store shares with its watcher: the write or removal is
 * noted first and only then takes effect, so the resulting notice can be recognised. The address
 * book must be loaded to its end before it can be saved, while the contacts folder reads and
 * writes each file on its own. Failures of the file system reach callers as ContactStoreError, or
 * as a map of names and reasons for a batch.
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
#include <system_error>

#include "contactstores/contact_stores.h"
#include "platform/registry.h"
#include "platform/replacement_file.h"
#include "platform/system.h"

namespace pcstores {
using platform::DataSync;
using platform::FolderSync;
using platform::ReplacementFile;
using platform::syncFolder;
namespace {

constexpr const char* kSettingsKey = "Software\\Norvane\\Borealis\\PCStores";
constexpr const char* kDataFolder = "Norvane PC-SW";

// A missing key, a value that is not REG_SZ and an empty string all give an empty result, which
// callers take as "not set" and answer with the default path.
std::string setting(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    std::string value;
    // The first query fetches only type and size, the second the data into a buffer of that size.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ && size > 0) {
        value.resize(size);
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size) != ERROR_SUCCESS) {
            value.clear();
        }
        // The registry's size may count the terminating zero. Cutting at the first zero keeps it
        // out of the string, where it would become part of the path.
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

[[noreturn]] void fail(const std::string& what, int error) {
    throw ContactStoreError(what + ": " + std::strerror(error));
}

// Reads until end of file instead of trusting a size taken beforehand, so a file that grows or
// shrinks meanwhile causes no short buffer.
std::string readWhole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path.string(), errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any byte came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            // Kept before close, which may overwrite errno and so falsify the reason reported.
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
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Two writes within
    // the same second thus still differ.
    return FileStamp{st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                     static_cast<long long>(st.st_size)};
}

// The size test refuses a bare ".vcf", and names with a leading dot are skipped as hidden. The
// match is case-sensitive: "a.vcf" passes, "a.VCF" does not.
bool isVcfName(const std::string& name) {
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
    // A configured folder counts even if it does not exist yet; only the default one has to be
    // there.
    if (!setting("ContactsFolder").empty()) return true;
    std::error_code error;
    return std::filesystem::is_directory(dataFolder() / "contacts", error);
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// A name is in at most one of the two collections: writing a file again ends its record as
// removed, and the reverse.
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

// A file that is gone is compared with the removals, one that exists with the last stamp written.
// If another program replaces the file after the store's write, inode, time or size differ and the
// change counts as foreign.
bool OwnWrites::isOwn(const std::string& name, const std::optional<FileStamp>& now) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (!now) return removed_.count(name) != 0;
    const auto it = written_.find(name);
    return it != written_.end() && it->second == *now;
}

namespace {

// The new version is recorded as the store's own before it is renamed into
// place, so that the rename's notice is known.
void commitOwn(ReplacementFile& file, const std::string& name, OwnWrites* own, DataSync data, FolderSync folder) {
    // The stamp can be taken before the rename because renaming keeps device, inode, modification
    // time and size; the file seen later under the target name has the same one.
    const struct stat written = file.seal(data);
    if (own) own->wrote(name, stampOf(written));
    file.commit(folder);
}

}  // namespace

void replaceFile(const std::filesystem::path& target, std::string_view bytes, OwnWrites& own) {
    try {
        ReplacementFile file(target);
        file.write(bytes);
        // Recorded under the bare file name, the form in which the watchers' filters compare
        // names.
        commitOwn(file, target.filename().string(), &own, DataSync::Now, FolderSync::Now);
    } catch (const std::system_error& e) {
        throw ContactStoreError(e.what());
    }
}

std::map<std::string, std::string> replaceFiles(const std::filesystem::path& folder,
                                                const std::vector<Replacement>& files, OwnWrites* own) {
    std::map<std::string, std::string> failures;
    std::vector<std::pair<const Replacement*, std::unique_ptr<ReplacementFile>>> pending;
    // Runs parallel to pending: written[i] is the stamp of pending[i]. A file that fails before
    // sealing enters neither, so the indexes stay matched.
    std::vector<struct stat> written;
    pending.reserve(files.size());
    for (const auto& file : files) {
        try {
            auto replacement = std::make_unique<ReplacementFile>(folder / file.name);
            replacement->write(file.bytes);
            // The data is not synced file by file here; the single syncfs below does it for the
            // batch and must come before any rename, or a crash could leave a name pointing at
            // contents not yet on disk.
            written.push_back(replacement->seal(DataSync::ByCaller));
            pending.emplace_back(&file, std::move(replacement));
        } catch (const std::system_error& e) {
            failures[file.name] = e.what();
        }
    }
    if (pending.empty()) return failures;
    // One sync of the file system puts every new file on disk at once.
    const int fd = ::open(pending.front().second->replaced().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const std::string why = std::string("cannot sync ") + folder.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    // Nothing has been renamed yet, so every target still holds its old version and each pending
    // file is reported as failed.
    if (!synced) {
        for (const auto& entry : pending) failures[entry.first->name] = why;
        return failures;
    }
    // A target that is a link is written through, so the files really replaced may lie in several
    // folders; each is synced once.
    std::set<std::filesystem::path> folders;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto& [file, replacement] = pending[i];
        try {
            if (own) own->wrote(file->name, stampOf(written[i]));
            replacement->commit(FolderSync::ByCaller);
            folders.insert(replacement->replaced().parent_path());
        } catch (const std::system_error& e) {
            // One failed rename does not stop the others; the result names just this file.
            failures[file->name] = e.what();
        }
    }
    for (const auto& changed : folders) {
        try {
            syncFolder(changed);
        } catch (const std::system_error& e) {
            // The files are on disk, the renames perhaps not: none counts as
            // written.
            for (const auto& entry : pending) failures[entry.first->name] = e.what();
        }
    }
    return failures;
}

AddressBookFile::AddressBookFile(std::filesystem::path path) : path_(std::move(path)) {}

bool AddressBookFile::readable() const {
    struct stat st {};
    // Only a missing file counts as an empty, readable book. Other errors, such as a forbidden
    // folder, do not.
    if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    // Opening is the real test of the access rights, which stat does not check.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string AddressBookFile::bytes() const {
    struct stat st {};
    // Any other stat error falls through to readWhole, which throws with the reason. Returning
    // nothing here would make an unreachable book look empty, and a save could then replace it.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return {};
    return readWhole(path_);
}

vcard::Document AddressBookFile::load() {
    // Cleared first, so that an exception from reading or parsing leaves saving refused, even if
    // an earlier load had succeeded.
    loadedCompletely_ = false;
    vcard::Document document = vcard::parse(bytes());
    loadedCompletely_ = true;
    return document;
}

void AddressBookFile::loadEach(const std::function<void(vcard::Card&)>& each) {
    loadedCompletely_ = false;
    vcard::CardParser parser(bytes());
    while (auto card = parser.next()) each(*card);
    // Reached only when the parser has run out of cards; an exception from the parser or from the
    // callback skips it.
    loadedCompletely_ = true;
}

void AddressBookFile::save(const vcard::Document& document) { save(vcard::write(document)); }

void AddressBookFile::save(std::string_view bytes) {
    // Guards against replacing a book with the part of it that could be read. A new book also
    // needs a load first, which succeeds on the missing file.
    if (!loadedCompletely_) throw ContactStoreError(path_.string() + " was not read completely; it is kept as it is");
    replaceFile(path_, bytes, *own_);
}

void AddressBookFile::watch(std::function<void()> onChange) {
    if (watcher_) throw ContactStoreError(path_.string() + " is watched already");
    const std::string name = path_.filename().string();
    // The folder is watched and not the file, since each save puts a new inode under the name and
    // a watch on the old one would miss later changes.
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
    // An error ends the loop early, so the names gathered so far are dropped: a partial list would
    // make the remaining contacts look deleted.
    if (error) throw ContactStoreError("cannot list " + path_.string() + ": " + error.message());
    std::sort(result.begin(), result.end());
    return result;
}

vcard::Document ContactsFolder::read(const std::string& name) const { return vcard::parse(readWhole(path_ / name)); }

void ContactsFolder::readEach(const std::string& name, const std::function<void(vcard::Card&)>& each) const {
    vcard::CardParser parser(readWhole(path_ / name));
    while (auto card = parser.next()) each(*card);
}

void ContactsFolder::write(const std::string& name, const vcard::Document& document) {
    replaceFile(path_ / name, vcard::write(document), *own_);
}

std::map<std::string, std::string> ContactsFolder::writeAll(const std::vector<Replacement>& files) {
    return replaceFiles(path_, files, own_.get());
}

void ContactsFolder::remove(const std::string& name) {
    // Noted before the unlink, as the notice may arrive at once.
    own_->removed(name);
    if (::unlink((path_ / name).c_str()) != 0 && errno != ENOENT) fail("cannot remove " + (path_ / name).string(), errno);
}

// Builds a random UUID of version 4: 36 characters and the terminating zero fill text exactly. The
// generator is per thread, so no lock is needed.
std::string ContactsFolder::newUid() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>(high >> 16 & 0xFFFF), static_cast<unsigned>(high & 0xFFF),
                  static_cast<unsigned>((low >> 48 & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

std::string ContactsFolder::fileNameFor(const std::string& uid) {
    // Only characters that are safe in a file name of any system.
    std::string name;
    // Works byte by byte, so "a/b.c" becomes "a_b_c.vcf" and a two-byte UTF-8 letter becomes two
    // underscores. With dots and slashes replaced, the name stays inside the folder and passes
    // isVcfName.
    for (char c : uid) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        name.push_back(safe ? c : '_');
    }
    // An empty identifier would give ".vcf", which isVcfName refuses, and the contact would not be
    // listed.
    if (name.empty()) name = newUid();
    return name + ".vcf";
}

void ContactsFolder::watch(std::function<void()> onChange) {
    if (watcher_) throw ContactStoreError(path_.string() + " is watched already");
    // Uses the same name filter as names(), so changes to files that are not listed as contacts
    // cause no notice.
    watcher_ = std::make_unique<StoreWatcher>(path_, isVcfName, own_, std::move(onChange));
}

void ContactsFolder::unwatch() { watcher_.reset(); }

}  // namespace pcstores
