// regsvr: registers a component server library, or with /u removes its
// registration, by calling its DllRegisterServer or DllUnregisterServer.
//
//   regsvr [/u] [/s] library.so
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com.h"

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "/u" || a == "-u")
            unregister = true;
        else if (a == "/s" || a == "-s")
            silent = true;
        else
            library = a;
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: regsvr [/u] [/s] library.so\n");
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
