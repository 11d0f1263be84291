// The registry functions over the user's and the machine's stores.
#include "platform/registry.h"
#include "platform/registry_files.h"

#include <dlfcn.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "registry_store.h"

namespace fs = std::filesystem;
using namespace platform::detail;

namespace platform {
namespace {

// Unset and empty variables both give an empty path, so callers need a single test.
fs::path envPath(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

fs::path installationDir() {
    Dl_info info{};
    // The address of a function in this module leads to the executable or shared library that
    // contains it. Its folder is then independent of the current directory, which serves only as
    // the fallback.
    if (::dladdr(reinterpret_cast<void*>(&machineRegistryStore), &info) && info.dli_fname)
        return fs::absolute(info.dli_fname).parent_path();
    return fs::current_path();
}

}  // namespace

fs::path userRegistryStore() {
    // One variable moves both stores into the same folder, where their file names keep them apart.
    if (auto dir = envPath("NORVANE_REGISTRY_DIR"); !dir.empty()) return dir / "user.db";
    auto config = envPath("XDG_CONFIG_HOME");
    if (config.empty()) config = envPath("HOME") / ".config";
    return config / "norvane" / "registry.db";
}

fs::path machineRegistryStore() {
    if (auto dir = envPath("NORVANE_REGISTRY_DIR"); !dir.empty()) return dir / "machine.db";
    return installationDir() / "machine-registry.db";
}

}  // namespace platform

namespace {

enum class Hive { User, Machine, Classes };

// What a handle stands for. It keeps the path and not a record id, so each call looks the key up
// again and notices when it has been deleted.
struct OpenKey {
    Hive hive;
    KeyPath path;
    // The rights asked for at opening; later calls test them with allowed().
    REGSAM access;
};

// One store together with the place in it where a hive's root lies. full() turns a path within the
// hive into a path within the store: for the classes, ".txt" becomes Software, Classes, ".txt".
struct View {
    RegistryStore* store;
    KeyPath prefix;
    KeyPath full(const KeyPath& path) const {
        KeyPath result = prefix;
        result.insert(result.end(), path.begin(), path.end());
        return result;
    }
};

// Guards the map of stores and storesOwner.
std::mutex& storesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<fs::path, std::unique_ptr<RegistryStore>>& stores() {
    static auto* stores = new std::map<fs::path, std::unique_ptr<RegistryStore>>;  // lives to the very end
    return *stores;
}

// The stores stay open to the very end, so SQLite never folds their logs
// into their files on closing: the program does it as it ends, so that a
// store's file alone (a copy, a backup) holds what was written.
pid_t storesOwner = 0;

void checkpointStores() {
    if (::getpid() != storesOwner) return;  // a forked child's exit: the connections are its parent's
    std::lock_guard lk(storesMutex());
    for (auto& [file, store] : stores()) store->checkpoint();
}

RegistryStore& storeAt(const fs::path& file) {
    std::lock_guard lk(storesMutex());
    // The first use of any store records the owning process and registers the exit handler, once.
    if (storesOwner == 0) {
        storesOwner = ::getpid();
        std::atexit(checkpointStores);
    }
    auto& store = stores()[file];
    if (!store) store = std::make_unique<RegistryStore>(file);
    // The reference stays valid after the lock is released: the map holds pointers, and its
    // entries are never removed.
    return *store;
}

// The order of the views is a rule the other functions build on: for the classes the user's store
// comes first, so it wins on reading and takes the writes.
std::vector<View> viewsOf(Hive hive) {
    auto& user = storeAt(platform::userRegistryStore());
    auto& machine = storeAt(platform::machineRegistryStore());
    switch (hive) {
        case Hive::User: return {{&user, {}}};
        case Hive::Machine: return {{&machine, {}}};
        case Hive::Classes: break;
    }
    const KeyPath classes{"Software", "Classes"};
    return {{&user, classes}, {&machine, classes}};
}

// Open handles; a handle is never reused.
class HandleTable {
public:
    HKEY add(OpenKey key) {
        std::lock_guard lk(mutex_);
        auto id = next_;
        // Identifiers run 0x10000, 0x10004 and so on. As none returns, a handle used after closing
        // is reported as invalid instead of reaching someone else's key.
        next_ += 4;
        keys_.emplace(id, std::move(key));
        return reinterpret_cast<HKEY>(id);
    }
    // Returns a copy, so another thread closing the handle cannot pull the entry away during a
    // call. The three predefined roots are not in the table and carry full access.
    std::optional<OpenKey> find(HKEY h) {
        if (h == HKEY_CURRENT_USER) return OpenKey{Hive::User, {}, KEY_ALL_ACCESS};
        if (h == HKEY_LOCAL_MACHINE) return OpenKey{Hive::Machine, {}, KEY_ALL_ACCESS};
        if (h == HKEY_CLASSES_ROOT) return OpenKey{Hive::Classes, {}, KEY_ALL_ACCESS};
        std::lock_guard lk(mutex_);
        auto it = keys_.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == keys_.end()) return std::nullopt;
        return it->second;
    }
    bool remove(HKEY h) {
        std::lock_guard lk(mutex_);
        // False for an unknown handle, which includes one closed a second time.
        return keys_.erase(reinterpret_cast<std::uintptr_t>(h)) > 0;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, OpenKey> keys_;
    std::uintptr_t next_ = 0x10000;
};

HandleTable& handles() {
    // Never deleted, so registry calls made while the process is ending still work.
    static auto* table = new HandleTable;
    return *table;
}

// The store behind this thread's last registry call that failed on one.
thread_local std::optional<platform::RegistryStoreProblem> lastProblem;

// Runs a registry operation, turning what the stores raise into error codes.
template <class F>
LONG guarded(bool writing, F&& f) {
    // Cleared first, so after a guarded operation that succeeds no earlier problem is left to be
    // reported.
    lastProblem.reset();
    try {
        return f();
    } catch (const StoreNotWritable& e) {
        lastProblem = platform::RegistryStoreProblem{e.file(), e.reason()};
        return ERROR_ACCESS_DENIED;
    } catch (const StoreFailure& e) {
        lastProblem = platform::RegistryStoreProblem{e.file(), e.reason()};
        // Damage is reported as such whether the operation was reading or writing.
        if (e.damaged()) return ERROR_BADDB;
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    } catch (const SqliteError&) {
        // No file is recorded for this error, so lastProblem stays empty.
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

// The key's own path followed by the parts of subKey. If subKey adds none, the result has the same
// length as key.path, which the delete functions test for.
KeyPath childPath(const OpenKey& key, LPCSTR subKey) {
    KeyPath path = key.path;
    auto sub = parseKeyPath(subKey);
    path.insert(path.end(), sub.begin(), sub.end());
    return path;
}

// f(txn, id) of the first store that holds the key; nullopt when none does.
template <class F>
auto readFirst(Hive hive, const KeyPath& path, F&& f) -> std::optional<decltype(f(std::declval<RegistryTxn&>(), KeyId{}))> {
    using R = decltype(f(std::declval<RegistryTxn&>(), KeyId{}));
    for (const auto& view : viewsOf(hive)) {
        // The outer optional says whether this store holds the key. R may be an optional itself,
        // as for a value lookup, and its emptiness then means only that the value is missing.
        auto result = view.store->read([&](RegistryTxn& txn) -> std::optional<R> {
            auto id = txn.find(view.full(path));
            if (!id) return std::nullopt;
            return f(txn, *id);
        });
        // The first store holding the key ends the search even if f found nothing there: a class
        // key in the user's store hides the machine's values of that key.
        if (result) return result;
    }
    if (path.empty()) {
        // A root always exists, even in a store not yet made.
        RegistryTxn empty(nullptr);
        return f(empty, 0);
    }
    return std::nullopt;
}

bool keyExists(Hive hive, const KeyPath& path) {
    return readFirst(hive, path, [](RegistryTxn&, KeyId) { return true; }).has_value();
}

struct MergedKey {
    std::vector<SubkeyRecord> subkeys;
    std::vector<ValueRecord> values;
    std::int64_t modified = 0;
};

// Subkeys of every store, values of the first store holding the key.
std::optional<MergedKey> readMerged(Hive hive, const KeyPath& path) {
    std::optional<MergedKey> merged;
    // The views are read one after another, each in its own read call, with the user's store first
    // for the classes.
    for (const auto& view : viewsOf(hive)) {
        view.store->read([&](RegistryTxn& txn) {
            auto id = txn.find(view.full(path));
            if (!id) return false;
            if (!merged) {
                merged.emplace();
                // Values and time come from the first holder only, in line with readFirst, so
                // querying and enumerating agree.
                merged->values = txn.values(*id);
                merged->modified = txn.modified(*id);
            }
            for (auto& sub : txn.subkeys(*id)) {
                // The same name in two stores is listed once, with the spelling and time of the
                // store read first.
                bool known = std::any_of(merged->subkeys.begin(), merged->subkeys.end(),
                                         [&](const SubkeyRecord& s) { return sameName(s.name, sub.name); });
                if (!known) merged->subkeys.push_back(std::move(sub));
            }
            return true;
        });
    }
    // A root that no store holds yet counts as an empty key, not as a missing one.
    if (!merged && path.empty()) merged.emplace();
    if (merged) {
        // Enumeration goes by index and builds this list afresh at each call, so the order must be
        // repeatable. Case is ignored.
        std::stable_sort(merged->subkeys.begin(), merged->subkeys.end(), [](const auto& a, const auto& b) {
            return ::strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
        });
    }
    return merged;
}

// The store that takes the writes of a hive: the user's for the classes.
const View& writeView(const std::vector<View>& views) { return views.front(); }

FILETIME toFileTime(std::int64_t stamp) {
    // Splits the 64-bit stamp into two halves: 0x0000000100000002 gives high 1 and low 2. The
    // stamp is passed on without conversion of units.
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(stamp & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(stamp) >> 32);
    return ft;
}

// Copies data out with the size-query rules of the value functions.
LONG copyData(const std::vector<std::uint8_t>& data, LPBYTE out, LPDWORD size) {
    const auto needed = static_cast<DWORD>(data.size());
    // No buffer makes this a size query, which succeeds even when size is null too.
    if (!out) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // A buffer without a size is refused, as its capacity is unknown.
    if (!size) return ERROR_INVALID_PARAMETER;
    // Nothing is copied in part: the caller learns the needed size and can call again.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // Empty data may have a null data(), which memcpy must not be given.
    if (needed) std::memcpy(out, data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a character buffer; sizes as RegEnumKeyExA has them.
LONG copyName(const std::string& name, LPSTR out, LPDWORD size) {
    if (!out || !size) return ERROR_INVALID_PARAMETER;
    // On entry the size must cover the terminator, on success it is returned without it: "abc"
    // needs 4 and reports 3. When the buffer is too small the size is left as it was.
    if (*size < name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Every bit of right must have been granted, so a combined right is not satisfied by a part of it.
bool allowed(const OpenKey& key, REGSAM right) { return (key.access & right) == right; }

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto parent = handles().find(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    auto path = childPath(*parent, subKey);
    return guarded(false, [&]() -> LONG {
        // It is enough that one store of the hive holds the key. The requested access is only
        // recorded in the handle and takes effect in later calls.
        if (!keyExists(parent->hive, path)) return ERROR_FILE_NOT_FOUND;
        *result = handles().add({parent->hive, std::move(path), access});
        return ERROR_SUCCESS;
    });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, SECURITY_ATTRIBUTES*, PHKEY result,
                     LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto parent = handles().find(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    // Creating needs the right on the parent handle, even if the key turns out to exist already.
    if (!allowed(*parent, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    auto path = childPath(*parent, subKey);
    return guarded(true, [&]() -> LONG {
        const auto views = viewsOf(parent->hive);
        // Asked before the write and across all stores: a class key known only to the machine's
        // store is reported as opened although the write below gives it a copy in the user's.
        bool existed = keyExists(parent->hive, path);
        // A handle whose key has been deleted must not bring it back by creating something beneath
        // it. Roots are exempt because they always exist.
        if (!existed && !parent->path.empty() && !keyExists(parent->hive, parent->path)) return ERROR_KEY_DELETED;
        // writeView returns a reference into views, so the vector has to be a named local that
        // outlives it.
        const auto& view = writeView(views);
        view.store->write([&](RegistryTxn& txn) { return txn.create(view.full(path)).second; });
        if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
        *result = handles().add({parent->hive, std::move(path), access});
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    // The predefined roots have no table entry; closing them succeeds and they stay usable.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    return handles().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!allowed(*open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // A null name means the key's default value, which is kept under the empty name.
    const std::string name = valueName ? valueName : "";
    return guarded(false, [&]() -> LONG {
        auto found = readFirst(open->hive, open->path, [&](RegistryTxn& txn, KeyId id) { return txn.value(id, name); });
        // Two levels of emptiness: here the key has gone since it was opened, on the next line the
        // key exists but has no such value.
        if (!found) return ERROR_KEY_DELETED;
        if (!*found) return ERROR_FILE_NOT_FOUND;
        // Set before the data is copied, so the type is also known after a size query or
        // ERROR_MORE_DATA.
        if (type) *type = (*found)->type;
        return copyData((*found)->data, data, dataSize);
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!allowed(*open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // Null data is accepted only with size 0, which stores an empty value.
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    ValueRecord value{valueName ? valueName : "", type, {}};
    if (dataSize) value.data.assign(data, data + dataSize);
    return guarded(true, [&]() -> LONG {
        // Without this test the create below would quietly bring back a key deleted since the
        // handle was opened.
        if (!open->path.empty() && !keyExists(open->hive, open->path)) return ERROR_KEY_DELETED;
        const auto views = viewsOf(open->hive);
        const auto& view = writeView(views);
        view.store->write([&](RegistryTxn& txn) {
            // A class key seen only in the machine's store gets its user copy.
            auto id = txn.create(view.full(open->path)).first;
            txn.setValue(id, value);
            return true;
        });
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    auto path = childPath(*open, subKey);
    return guarded(false, [&]() -> LONG {
        // Reads the default value of the key that subKey leads to.
        auto found = readFirst(open->hive, path, [&](RegistryTxn& txn, KeyId id) { return txn.value(id, ""); });
        if (!found) return ERROR_FILE_NOT_FOUND;
        std::string text;
        // A key without a default value gives an empty string and success, with size 1 for the
        // terminator.
        if (*found) {
            const auto& bytes = (*found)->data;
            // Stops at the first zero byte, so a stored terminator is not counted twice; bytes
            // without one are taken whole.
            text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        }
        // Here the size includes the terminator in both directions: "abc" gives 4.
        const auto needed = static_cast<LONG>(text.size() + 1);
        if (!data) {
            if (dataSize) *dataSize = needed;
            return ERROR_SUCCESS;
        }
        if (!dataSize) return ERROR_INVALID_PARAMETER;
        if (*dataSize < needed) {
            *dataSize = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, text.c_str(), text.size() + 1);
        *dataSize = needed;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!allowed(*open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::string name = valueName ? valueName : "";
    return guarded(true, [&]() -> LONG {
        // Stops at the first store that had the value, so one call removes one copy, the user's
        // before the machine's.
        for (const auto& view : viewsOf(open->hive)) {
            bool deleted = view.store->write([&](RegistryTxn& txn) {
                auto id = txn.find(view.full(open->path));
                // A missing key and a missing value both give false, and both end in
                // ERROR_FILE_NOT_FOUND if no other store has the value.
                return id && txn.deleteValue(*id, name);
            });
            if (deleted) return ERROR_SUCCESS;
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass, LPDWORD classSize,
                   PFILETIME lastWriteTime) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!allowed(*open, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return guarded(false, [&]() -> LONG {
        auto merged = readMerged(open->hive, open->path);
        if (!merged) return ERROR_KEY_DELETED;
        // This is the normal end of an enumeration that counts index up from 0. Keys added or
        // removed between calls shift the positions.
        if (index >= merged->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        const auto& sub = merged->subkeys[index];
        // If the name does not fit, the call ends before the class and time outputs are touched.
        if (LONG rc = copyName(sub.name, name, nameSize); rc != ERROR_SUCCESS) return rc;
        // No class is stored for keys, so an empty one is returned; the terminator is written only
        // if the buffer has room for it.
        if (keyClass && classSize && *classSize > 0) keyClass[0] = '\0';
        if (classSize) *classSize = 0;
        if (lastWriteTime) *lastWriteTime = toFileTime(sub.modified);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!allowed(*open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return guarded(false, [&]() -> LONG {
        auto merged = readMerged(open->hive, open->path);
        if (!merged) return ERROR_KEY_DELETED;
        if (index >= merged->values.size()) return ERROR_NO_MORE_ITEMS;
        const auto& value = merged->values[index];
        if (LONG rc = copyName(value.name, name, nameSize); rc != ERROR_SUCCESS) return rc;
        // From here on name and type are already written. If the data then does not fit, nameSize
        // holds the length without terminator, and a caller trying again must set it back to the
        // buffer's capacity.
        if (type) *type = value.type;
        // With neither buffer nor size the caller wants only names and types.
        if (!data && !dataSize) return ERROR_SUCCESS;
        return copyData(value.data, data, dataSize);
    });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                      LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                      LPDWORD securityDescriptor, PFILETIME lastWriteTime) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    return guarded(false, [&]() -> LONG {
        // Counts and maxima come from the same merged list the enumeration functions use, so they
        // fit its results as long as the key does not change.
        auto merged = readMerged(open->hive, open->path);
        if (!merged) return ERROR_KEY_DELETED;
        DWORD longestKey = 0, longestName = 0, longestData = 0;
        // Name lengths are counted without the terminator, so a buffer for enumeration needs one
        // character more.
        for (const auto& s : merged->subkeys) longestKey = std::max<DWORD>(longestKey, s.name.size());
        for (const auto& v : merged->values) {
            longestName = std::max<DWORD>(longestName, v.name.size());
            longestData = std::max<DWORD>(longestData, v.data.size());
        }
        if (keyClass && classSize && *classSize > 0) keyClass[0] = '\0';
        if (classSize) *classSize = 0;
        if (subKeys) *subKeys = static_cast<DWORD>(merged->subkeys.size());
        if (maxSubKeyLen) *maxSubKeyLen = longestKey;
        if (maxClassLen) *maxClassLen = 0;
        if (values) *values = static_cast<DWORD>(merged->values.size());
        if (maxValueNameLen) *maxValueNameLen = longestName;
        if (maxValueLen) *maxValueLen = longestData;
        if (securityDescriptor) *securityDescriptor = 0;
        if (lastWriteTime) *lastWriteTime = toFileTime(merged->modified);
        return ERROR_SUCCESS;
    });
}

namespace {

// Deletes path from every store of the hive that holds it.
LONG deleteKeyEverywhere(Hive hive, const KeyPath& path, bool keepKey) {
    bool any = false;
    for (const auto& view : viewsOf(hive)) {
        // Looking first keeps a store that does not hold the key from being opened for writing, so
        // for such a key the machine's store need not be writable.
        bool held = view.store->read([&](RegistryTxn& txn) { return txn.find(view.full(path)).has_value(); });
        if (!held) continue;
        view.store->write([&](RegistryTxn& txn) {
            // Looked up again because the key may have gone between the read and the write.
            auto id = txn.find(view.full(path));
            if (id) txn.deleteTree(*id, keepKey);
            return true;
        });
        any = true;
    }
    // Emptying a root that no store holds yet counts as done; any other path found nowhere is an
    // error.
    return any || (keepKey && path.empty()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    auto path = childPath(*open, subKey);
    // A subKey that adds no part would mean the opened key itself, which this function refuses to
    // delete.
    if (path.size() == open->path.size()) return ERROR_INVALID_PARAMETER;
    return guarded(true, [&]() -> LONG {
        auto merged = readMerged(open->hive, path);
        if (!merged) return ERROR_FILE_NOT_FOUND;
        // Only a key without subkeys may go. The merged list is used so that a subkey in either
        // store prevents it.
        if (!merged->subkeys.empty()) return ERROR_ACCESS_DENIED;
        return deleteKeyEverywhere(open->hive, path, false);
    });
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    auto path = childPath(*open, subKey);
    // Without a subkey the opened key stays and only its contents are deleted.
    const bool keepKey = path.size() == open->path.size();
    return guarded(true, [&]() -> LONG { return deleteKeyEverywhere(open->hive, path, keepKey); });
}

LONG RegSaveKeyA(HKEY key, LPCSTR file, SECURITY_ATTRIBUTES*) {
    auto open = handles().find(key);
    if (!open) return ERROR_INVALID_HANDLE;
    // Only a whole store can be saved: the user's or the machine's.
    if (!file || !*file || !open->path.empty() || open->hive == Hive::Classes) return ERROR_INVALID_PARAMETER;
    return guarded(false, [&]() -> LONG {
        // guarded does not catch file system errors, so those from copying the store are turned
        // into codes here.
        try {
            // With the classes excluded above, the hive has exactly one view. A false result is
            // reported as a store that is not there.
            return viewsOf(open->hive).front().store->saveTo(file) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        } catch (const fs::filesystem_error& e) {
            lastProblem = platform::RegistryStoreProblem{e.path1(), e.code().message()};
            if (e.code() == std::errc::file_exists) return ERROR_ALREADY_EXISTS;
            if (e.code() == std::errc::permission_denied) return ERROR_ACCESS_DENIED;
            return ERROR_CANTWRITE;
        }
    });
}

namespace platform {

std::optional<RegistryStoreProblem> lastRegistryStoreProblem() { return lastProblem; }

RegistryTransaction::RegistryTransaction() : batch_(std::make_unique<RegistryBatch>()) {
    // Transactions do not nest. Throwing here frees the new batch and leaves the open one current,
    // since the destructor of an unfinished object does not run.
    if (RegistryBatch::current()) throw std::logic_error("a registry transaction is already open on this thread");
    // From now on this batch is the thread's current one, so the object has to be ended on the
    // thread that made it.
    RegistryBatch::setCurrent(batch_.get());
}

RegistryTransaction::~RegistryTransaction() {
    // Detached before it is destroyed, so the thread is never left with a pointer to a freed
    // batch.
    RegistryBatch::setCurrent(nullptr);
    batch_.reset();  // rolls back what commit() did not keep
}

LONG RegistryTransaction::commit() {
    // The batch is detached whatever the outcome, so registry calls after a failed commit no
    // longer belong to it. What was not kept is rolled back when the object ends.
    RegistryBatch::setCurrent(nullptr);
    return guarded(true, [&]() -> LONG {
        batch_->commit();
        return ERROR_SUCCESS;
    });
}

}  // namespace platform
