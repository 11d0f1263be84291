#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "contactstores/contact_stores.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace pcstores {
namespace {

constexpr const char* kSettingsKey = "Software\\Norvane\\Borealis\\PCStores";
constexpr const char* kDataFolder = "Norvane PC-SW";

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

std::string readWhole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path.string(), errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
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
    return FileStamp{st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                     static_cast<long long>(st.st_size)};
}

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
    if (!setting("ContactsFolder").empty()) return true;
    std::error_code error;
    return std::filesystem::is_directory(dataFolder() / "contacts", error);
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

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

bool OwnWrites::isOwn(const std::string& name, const std::optional<FileStamp>& now) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (!now) return removed_.count(name) != 0;
    const auto it = written_.find(name);
    return it != written_.end() && it->second == *now;
}

void replaceFile(const std::filesystem::path& target, std::string_view bytes, OwnWrites* own) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create a file beside " + target.string(), errno);
    auto abandon = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        fail(what, error);
    };
    // A replaced file keeps the access rights of the old one.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) abandon("cannot set the mode of " + pattern, errno);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write " + pattern, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) abandon("cannot sync " + pattern, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) abandon("cannot stat " + pattern, errno);
    // Recorded before the rename, so that the rename's notice is known.
    if (own) own->wrote(target.filename().string(), stampOf(st));
    if (::close(fd) != 0) {
        ::unlink(pattern.c_str());
        fail("cannot close " + pattern, errno);
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        fail("cannot replace " + target.string(), error);
    }
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

AddressBookFile::AddressBookFile(std::filesystem::path path) : path_(std::move(path)) {}

bool AddressBookFile::readable() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

vcard::Document AddressBookFile::load() {
    loadedCompletely_ = false;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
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
    if (error) throw ContactStoreError("cannot list " + path_.string() + ": " + error.message());
    std::sort(result.begin(), result.end());
    return result;
}

vcard::Document ContactsFolder::read(const std::string& name) const { return vcard::parse(readWhole(path_ / name)); }

void ContactsFolder::write(const std::string& name, const vcard::Document& document) {
    replaceFile(path_ / name, vcard::write(document), own_.get());
}

void ContactsFolder::remove(const std::string& name) {
    own_->removed(name);
    if (::unlink((path_ / name).c_str()) != 0 && errno != ENOENT) fail("cannot remove " + (path_ / name).string(), errno);
}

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
    for (char c : uid) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        name.push_back(safe ? c : '_');
    }
    if (name.empty()) name = newUid();
    return name + ".vcf";
}

void ContactsFolder::watch(std::function<void()> onChange) {
    if (watcher_) throw ContactStoreError(path_.string() + " is watched already");
    watcher_ = std::make_unique<StoreWatcher>(path_, isVcfName, own_, std::move(onChange));
}

void ContactsFolder::unwatch() { watcher_.reset(); }

}  // namespace pcstores
