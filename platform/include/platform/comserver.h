// The server side of the component runtime: what an in-process server
// library needs to offer its classes through DllGetClassObject, to answer
// DllCanUnloadNow, and to write and remove its registration.
//
// A server library holds one ServerModule (a static object) with its table
// of classes and exports, with C linkage, the four entry points:
//   DllGetClassObject(clsid, iid, out)  -> module.getClassObject(...)
//   DllCanUnloadNow()                   -> module.canUnloadNow()
//   DllRegisterServer()                 -> module.registerServer()
//   DllUnregisterServer()               -> module.unregisterServer()
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/oleauto.h"

namespace platform {

class ServerModule;

// One creatable class: its identifier, its name (the ProgID is prefix +
// "." + name, and prefix + "." + name + ".1" for version 1) and how to make
// an object answering riid.
struct ClassEntry {
    CLSID clsid;
    std::string name;
    HRESULT (*create)(REFIID riid, void** object);
};

class ServerModule {
public:
    // typeLib: the library identifier written as each class's TypeLib.
    ServerModule(std::string progIdPrefix, std::vector<ClassEntry> classes, GUID typeLib = GUID_NULL);
    ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    // Every live object and every locked class factory holds one lock.
    void lock() { ++locks_; }
    void unlock() { --locks_; }
    LONG lockCount() const { return locks_; }
    HRESULT canUnloadNow() const { return locks_ == 0 ? S_OK : S_FALSE; }

    // The class factory of a class of the table, made on first request and
    // kept; CLASS_E_CLASSNOTAVAILABLE for any other class.
    HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object);

    // Writes, under HKEY_CLASSES_ROOT, for every class: the versioned and
    // the version-independent ProgID (with CLSID and CurVer), and
    // CLSID\{...} (replaced whole) with ProgID, VersionIndependentProgID,
    // Programmable, InprocServer32 (this library's path, ThreadingModel
    // Apartment) and TypeLib.
    HRESULT registerServer() const;
    HRESULT unregisterServer() const;

    std::string libraryPath() const;  // the file this module was loaded from
    const std::vector<ClassEntry>& classes() const { return classes_; }

private:
    class Factory;
    std::string prefix_;
    std::vector<ClassEntry> classes_;
    GUID typeLib_;
    std::atomic<LONG> locks_{0};
    std::mutex factoriesMutex_;
    std::vector<std::unique_ptr<Factory>> factories_;
};

// Held by every object of a server library for its whole life.
class ModuleLock {
public:
    explicit ModuleLock(ServerModule& module) : module_(module) { module_.lock(); }
    ~ModuleLock() { module_.unlock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

private:
    ServerModule& module_;
};

// The usual ClassEntry::create: a new T answering riid. A constructor that
// throws (one that builds widgets, say) answers as an error result: the
// one convert makes inside the catch block, resultOfCurrentException's by
// default.
template <class T, class Convert>
HRESULT createAs(REFIID riid, void** object, Convert convert) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
        ComPtr<T> holder(new T());
        return holder->QueryInterface(riid, object);
    } catch (...) {
        try {
            return convert();
        } catch (...) {
            return resultOfCurrentException();
        }
    }
}
template <class T>
HRESULT createAs(REFIID riid, void** object) noexcept {
    return createAs<T>(riid, object, [] { return resultOfCurrentException(); });
}

}  // namespace platform
