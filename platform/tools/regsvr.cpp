// regsvr: registers a component server library, or with /u removes its
// registration, by calling its DllRegisterServer or DllUnregisterServer.
//
//   regsvr [/u] [/s] library.so
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com.h"

namespace {

// "-x", or "/x" with no further "/" or "." (which a path would have).
bool isOption(const std::string& a) {
    if (a.size() < 2) return false;
    if (a[0] == '-') return true;
    return a[0] == '/' && a.find_first_of("/.", 1) == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    std::string library;
    constexpr const char* kUsage =
        "usage: regsvr [/u] [/s] library.so\n"
        "\n"
        "Registers the component library in your registry (its DllRegisterServer),\n"
        "or with /u removes its registration (DllUnregisterServer); /s reports\n"
        "success silently.\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "/?") == 0)) {
        std::printf("%s", kUsage);
        return 0;
    }
    // An unknown option or a second library is an error, never taken for the
    // library: "regsvr /x lib.so" must not register lib.so.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "/u" || a == "-u") {
            unregister = true;
        } else if (a == "/s" || a == "-s") {
            silent = true;
        } else if (isOption(a)) {
            std::fprintf(stderr, "regsvr: unknown option %s\n%s", a.c_str(), kUsage);
            return 1;
        } else if (!library.empty()) {
            std::fprintf(stderr, "regsvr: one library at a time, not %s and %s\n%s", library.c_str(), a.c_str(), kUsage);
            return 1;
        } else {
            library = a;
        }
    }
    if (library.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 1;
    }
    // The registration names the library by the path it was loaded from.
    std::error_code ec;
    if (library.find('/') != std::string::npos || std::filesystem::exists(library, ec))
        library = std::filesystem::absolute(library).lexically_normal().string();
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 3;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entry));
    if (!function) {
        std::fprintf(stderr, "regsvr: %s has no %s\n", library.c_str(), entry);
        return 4;
    }
    HRESULT result = function();
    if (FAILED(result)) {
        std::fprintf(stderr, "regsvr: %s of %s failed with 0x%08X\n", entry, library.c_str(),
                     static_cast<unsigned>(result));
        return 5;
    }
    if (!silent) std::printf("%s of %s succeeded.\n", entry, library.c_str());
    return 0;
}
