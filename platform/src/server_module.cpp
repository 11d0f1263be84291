// In-process servers: class factories, lock counts and registration.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/comserver.h"
#include "platform/registry.h"

namespace platform {

// Hands out class factories for the classes of an in-process server and writes or removes their
// registry entries. getClassObject looks for a CLSID among the factories made so far, then in
// classes_, and makes a factory on the first request; CreateInstance on that factory calls the
// entry's create function. registerServer and unregisterServer both start from libraryPath, the
// first to record where the library lies, the second to pass over classes recorded for a different
// one. Both work class by class and stop at the first failure, leaving the classes already handled
// as they are.
class ServerModule::Factory final : public IClassFactory {
public:
    Factory(ServerModule& module, const ClassEntry& entry) : module_(module), entry_(entry) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IUnknown::iid && riid != IClassFactory::iid) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The module keeps its factories to its end; only LockServer counts.
    ULONG AddRef() override { return ++refs_; }
    // Reaching zero would delete nothing, as the object belongs to factories_ and may be handed
    // out again by a later getClassObject.
    ULONG Release() override { return --refs_; }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Aggregation is refused for every class; object is already null here, as COM expects of a
        // failing call.
        if (outer) return CLASS_E_NOAGGREGATION;
        return entry_.create(riid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            module_.lock();
        else
            module_.unlock();
        return S_OK;
    }

    const CLSID& clsid() const { return entry_.clsid; }

private:
    ServerModule& module_;
    // Refers into the module's classes_, so that vector must not grow or be reassigned once a
    // factory exists.
    const ClassEntry& entry_;
    std::atomic<ULONG> refs_{1};
};

ServerModule::ServerModule(std::string progIdPrefix, std::vector<ClassEntry> classes, GUID typeLib)
    : prefix_(std::move(progIdPrefix)), classes_(std::move(classes)), typeLib_(typeLib) {}

// Defined here, where Factory is a complete type, because destroying the factories needs its full
// definition.
ServerModule::~ServerModule() = default;

HRESULT ServerModule::getClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Held over both the search and the insertion, so two threads asking for the same class at
    // once share one factory.
    std::lock_guard lk(factoriesMutex_);
    for (auto& f : factories_)
        if (f->clsid() == clsid) return f->QueryInterface(riid, object);
    for (const auto& entry : classes_) {
        if (entry.clsid != clsid) continue;
        // The factory stays in the list even when the QueryInterface below refuses riid; the next
        // request finds it in the first loop.
        factories_.push_back(std::make_unique<Factory>(*this, entry));
        return factories_.back()->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

std::string ServerModule::libraryPath() const {
    Dl_info info{};
    // dladdr names the loaded file that contains an address, so the module object must be a static
    // of the library itself. One on the heap lies in no loaded file and gives an empty path.
    if (!::dladdr(this, &info) || !info.dli_fname) return {};
    return std::filesystem::absolute(info.dli_fname).lexically_normal().string();
}

namespace {

// Writes a key's default value (and creates the key).
LONG writeKey(const std::string& path, const std::string& text, const char* valueName = nullptr) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // A null valueName means the key's default value. REG_SZ data includes its terminating zero,
    // so "abc" is stored as four bytes.
    rc = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return rc;
}

LONG createKey(const std::string& path) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

// Whether the class is registered for the library at this path, or for
// none at all.
bool registeredHere(const CLSID& clsid, const std::string& library) {
    HKEY key = nullptr;
    const std::string path = "CLSID\\" + guidToString(clsid) + "\\InprocServer32";
    // A key that cannot be opened counts as registered for none, so unregisterServer goes on and
    // clears whatever other keys are left.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size);
    std::string registered(size, '\0');
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(registered.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return true;
    // The stored data brings its terminating zero along; cut at the first zero, the string can be
    // compared with library.
    registered.resize(std::strlen(registered.c_str()));
    if (registered == library) return true;
    // The same file reached by another path (a link in between).
    std::error_code ec;
    return std::filesystem::equivalent(registered, library, ec) && !ec;
}

LONG removeTree(const std::string& path) {
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    // A tree that is already gone is the wanted result, so a first registration or a repeated
    // removal succeeds.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

HRESULT ServerModule::registerServer() const {
    const std::string library = libraryPath();
    if (library.empty()) return E_UNEXPECTED;
    for (const auto& entry : classes_) {
        const std::string clsid = guidToString(entry.clsid);
        const std::string description = entry.name + " Class";
        // Prefix "Demo" and name "Clock" give "Demo.Clock" here and "Demo.Clock.1" below.
        const std::string independent = prefix_ + "." + entry.name;
        const std::string versioned = independent + ".1";
        const std::string classKey = "CLSID\\" + clsid;
        const std::pair<std::string, std::string> keys[] = {
            {versioned, description},
            {versioned + "\\CLSID", clsid},
            {independent, description},
            {independent + "\\CLSID", clsid},
            {independent + "\\CurVer", versioned},
            {classKey, description},
            {classKey + "\\ProgID", versioned},
            {classKey + "\\VersionIndependentProgID", independent},
            {classKey + "\\InprocServer32", library},
            {classKey + "\\TypeLib", guidToString(typeLib_)},
        };
        // The class's key is replaced whole, so nothing of an older
        // registration stays behind.
        LONG rc = removeTree(classKey);
        for (const auto& [path, text] : keys) {
            // rc carries on from removeTree, so after a failure no later key is written and the
            // first error is the one returned.
            if (rc != ERROR_SUCCESS) break;
            rc = writeKey(path, text);
        }
        if (rc == ERROR_SUCCESS) rc = createKey(classKey + "\\Programmable");
        if (rc == ERROR_SUCCESS) rc = writeKey(classKey + "\\InprocServer32", "Apartment", "ThreadingModel");
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }
    return S_OK;
}

// Removes the keys of every class that is registered for this library (or
// for none); a class that another copy of the library registered last
// keeps that copy's registration.
HRESULT ServerModule::unregisterServer() const {
    const std::string library = libraryPath();
    for (const auto& entry : classes_) {
        // Another copy of this library (a second installation) registered
        // the class last: its registration is not this library's to remove.
        if (!registeredHere(entry.clsid, library)) continue;
        const std::string independent = prefix_ + "." + entry.name;
        // The CLSID key goes first. If a later removal fails, the next call finds no such key,
        // registeredHere answers true, and the remaining ProgID keys are still cleared.
        for (const auto& path : {"CLSID\\" + guidToString(entry.clsid), independent, independent + ".1"}) {
            LONG rc = removeTree(path);
            if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
        }
    }
    return S_OK;
}

}  // namespace platform
