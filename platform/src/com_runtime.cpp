// The component runtime: apartments, GUID texts and the creation of
// registered classes.
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com.h"
#include "platform/debug.h"
#include "platform/oleauto.h"
#include "platform/registry.h"

namespace {

// Counts the nested initialisations of one thread. CoInitializeEx and CoUninitialize move it up
// and down, and being thread_local it needs no lock.
thread_local int apartmentDepth = 0;

struct RegisteredFactory {
    CLSID clsid;
    platform::ComPtr<IUnknown> factory;
};

// The mutex guards all three fields below it. It is not recursive, so code holding it must not
// call back into a function here that locks it again.
struct Runtime {
    std::mutex mutex;
    std::map<std::string, void*> libraries;  // by path; never unloaded
    // Keyed by cookie, so iteration runs from the lowest cookie to the highest. One CLSID may
    // stand here several times under different cookies.
    std::map<DWORD, RegisteredFactory> registered;
    DWORD nextCookie = 1;
};

Runtime& runtime() {
    static auto* r = new Runtime;  // libraries outlive every static object
    return *r;
}

// The default value of a key under HKEY_CLASSES_ROOT; empty when missing.
std::string classesText(const std::string& path) {
    char buffer[4096];
    LONG size = sizeof buffer;
    // Every failure gives empty text, so callers treat a value that could not be read just like
    // one that is missing.
    if (RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), buffer, &size) != ERROR_SUCCESS) return {};
    return buffer;
}

// Holding the lock across the search and dlopen keeps two threads from loading one path twice. A
// failed load is not remembered, so the next request for that path tries again.
HRESULT loadedLibrary(const std::string& path, void*& handle) {
    auto& r = runtime();
    std::lock_guard lk(r.mutex);
    auto it = r.libraries.find(path);
    if (it != r.libraries.end()) {
        handle = it->second;
        return S_OK;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call. RTLD_LOCAL
    // keeps one component's symbols from satisfying those of another.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::string message = std::string("component library not loaded: ") + ::dlerror() + "\n";
        OutputDebugStringA(message.c_str());
        return CO_E_DLLNOTFOUND;
    }
    r.libraries.emplace(path, handle);
    return S_OK;
}

// The factory reference is copied under the lock, but QueryInterface runs after it is given up:
// that is component code, which may register or revoke a class itself. The copied reference also
// keeps the factory alive if another thread revokes it meanwhile.
HRESULT factoryFromProcess(REFCLSID clsid, REFIID riid, void** object) {
    auto& r = runtime();
    platform::ComPtr<IUnknown> factory;
    {
        std::lock_guard lk(r.mutex);
        // The loop does not stop at a match, so the highest cookie wins: with cookies 3 and 7 for
        // one CLSID, the factory of 7 is used.
        for (auto& [cookie, entry] : r.registered)
            if (entry.clsid == clsid) factory = entry.factory;
    }
    if (!factory) return REGDB_E_CLASSNOTREG;
    return factory->QueryInterface(riid, object);
}

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

HRESULT factoryFromRegistry(REFCLSID clsid, REFIID riid, void** object) {
    // guidToString writes braces and upper-case digits, so registry keys are looked up in exactly
    // that form.
    const std::string path = classesText("CLSID\\" + platform::guidToString(clsid) + "\\InprocServer32");
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    void* library = nullptr;
    HRESULT h = loadedLibrary(path, library);
    if (FAILED(h)) return h;
    // Only the library handle is cached; its entry point is looked up on each call. The library
    // decides itself whether it knows the class.
    auto entry = reinterpret_cast<GetClassObjectFunction>(::dlsym(library, "DllGetClassObject"));
    if (!entry) return CO_E_ERRORINDLL;
    return entry(clsid, riid, object);
}

bool hexValue(char c, unsigned& v) {
    if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    return true;
}

// Reads n hex digits at text[pos].
bool readHex(std::string_view text, std::size_t pos, int n, std::uint64_t& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
        unsigned v;
        if (!hexValue(text[pos + i], v)) return false;
        // Each digit pushes the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        out = out << 4 | v;
    }
    return true;
}

// The copy includes the terminating zero and belongs to the caller, who frees it with
// CoTaskMemFree. Null means that memory ran out.
LPOLESTR taskCopy(const std::u16string& text) {
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return out;
}

}  // namespace

namespace platform {

std::string guidToString(const GUID& g) {
    // Holds 32 digits, four hyphens and two braces, which makes 38 characters, and the terminating
    // zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Takes the braced form of 38 characters or the bare one of 36. The guid is written only after all
// five groups have been read, so a failure leaves it as it was.
bool guidFromString(std::string_view text, GUID& guid) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    std::uint64_t a, b, c, d, e;
    if (!readHex(text, 0, 8, a) || !readHex(text, 9, 4, b) || !readHex(text, 14, 4, c) || !readHex(text, 19, 4, d) ||
        !readHex(text, 24, 12, e))
        return false;
    guid.Data1 = static_cast<std::uint32_t>(a);
    guid.Data2 = static_cast<std::uint16_t>(b);
    guid.Data3 = static_cast<std::uint16_t>(c);
    // The fourth group is kept as two bytes in the order of the text: "C000" gives 0xC0, then
    // 0x00.
    guid.Data4[0] = static_cast<std::uint8_t>(d >> 8);
    guid.Data4[1] = static_cast<std::uint8_t>(d);
    // The last group holds 48 bits and is stored highest byte first: i = 0 shifts by 40, i = 5 by
    // 0. So "000000000046" puts 0x46 into Data4[7].
    for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<std::uint8_t>(e >> (8 * (5 - i)));
    return true;
}

// Text that does not read as a GUID is taken for a ProgID. Unlike CLSIDFromString, this also
// accepts a GUID without braces.
HRESULT createObject(std::string_view progIdOrClsid, REFIID riid, void** object) {
    CLSID clsid{};
    if (!guidFromString(progIdOrClsid, clsid)) {
        auto wide = utf8ToUtf16(progIdOrClsid);
        HRESULT h = CLSIDFromProgID(wide.c_str(), &clsid);
        if (FAILED(h)) return h;
    }
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, riid, object);
}

}  // namespace platform

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// The requested mode is ignored, so a nested call asking for another one still succeeds. S_FALSE
// is a success too and needs its own CoUninitialize.
HRESULT CoInitializeEx(void*, DWORD) { return apartmentDepth++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    // A call without a matching initialisation is ignored, which keeps the depth from going below
    // zero.
    if (apartmentDepth == 0) return;
    if (--apartmentDepth == 0) SetErrorInfo(0, nullptr);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only in-process servers are offered, so a context without that bit finds no class, even a
    // registered one.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    HRESULT h = factoryFromProcess(clsid, riid, object);
    // Only "not registered" leads on to the registry. A registered factory that refuses the
    // interface ends the search with its own error.
    if (h != REGDB_E_CLASSNOTREG) return h;
    return factoryFromRegistry(clsid, riid, object);
}

// The class factory is needed just for this one call; its reference is dropped on return, whether
// or not the object was made.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    platform::ComPtr<IClassFactory> factory;
    HRESULT h = CoGetClassObject(clsid, context, nullptr, IClassFactory::iid, factory.putVoid());
    if (FAILED(h)) return h;
    return factory->CreateInstance(outer, riid, object);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    auto& r = runtime();
    std::lock_guard lk(r.mutex);
    *cookie = r.nextCookie++;
    r.registered.emplace(*cookie, RegisteredFactory{clsid, platform::ComPtr<IUnknown>(factory)});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    platform::ComPtr<IUnknown> leaving;  // released outside the lock
    auto& r = runtime();
    // Declared after leaving and therefore destroyed before it: the mutex is free again when the
    // factory's Release runs.
    std::lock_guard lk(r.mutex);
    auto it = r.registered.find(cookie);
    if (it == r.registered.end()) return E_INVALIDARG;
    leaving = std::move(it->second.factory);
    r.registered.erase(it);
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    const std::string name = platform::utf16ToUtf8(progId);
    if (name.empty()) return CO_E_CLASSSTRING;
    // A version-independent ProgID names its current version.
    const std::string current = classesText(name + "\\CurVer");
    // If "App.Doc" has the CurVer "App.Doc.2", the CLSID under "App.Doc.2" is tried first. When
    // that is missing or malformed, the next line falls back to the CLSID of the name itself.
    if (!current.empty() && platform::guidFromString(classesText(current + "\\CLSID"), *clsid)) return S_OK;
    if (platform::guidFromString(classesText(name + "\\CLSID"), *clsid)) return S_OK;
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    const std::string name = classesText("CLSID\\" + platform::guidToString(clsid) + "\\ProgID");
    if (name.empty()) return REGDB_E_CLASSNOTREG;
    *progId = taskCopy(platform::utf8ToUtf16(name));
    return *progId ? S_OK : E_OUTOFMEMORY;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    auto wide = platform::utf8ToUtf16(platform::guidToString(guid));
    // The size counts characters, not bytes, and must leave room for the terminating zero: 39 is
    // enough, 38 returns 0 and writes nothing.
    if (!text || size < static_cast<int>(wide.size() + 1)) return 0;
    std::memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return static_cast<int>(wide.size() + 1);
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = taskCopy(platform::utf8ToUtf16(platform::guidToString(clsid)));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    const std::string narrow = platform::utf16ToUtf8(text);
    // The length test admits only the braced form here; other text, a bare GUID included, is
    // looked up as a ProgID.
    if (narrow.size() == 38 && platform::guidFromString(narrow, *clsid)) return S_OK;
    return CLSIDFromProgID(text, clsid);
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!text || !iid) return E_INVALIDARG;
    const std::string narrow = platform::utf16ToUtf8(text);
    return narrow.size() == 38 && platform::guidFromString(narrow, *iid) ? S_OK : E_INVALIDARG;
}

// malloc(0) may return null, which callers would take for lack of memory, so at least one byte is
// requested.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* memory) { std::free(memory); }
