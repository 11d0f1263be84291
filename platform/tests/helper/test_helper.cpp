// Helper program of the platform tests: the other process in tests that
// need two, started with one command and its arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace {

HKEY createKey(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        std::exit(3);
    return key;
}

bool writeNumbered(HKEY key, long i) {
    DWORD value = static_cast<DWORD>(i);
    std::string name = "v" + std::to_string(i);
    return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// reg-write <key> <count>: one value per transaction.
int regWrite(const std::string& path, long count) {
    HKEY key = createKey(path);
    for (long i = 0; i < count; ++i)
        if (!writeNumbered(key, i)) return 4;
    RegCloseKey(key);
    return 0;
}

// reg-write-forever <key> <progress file>: writes until killed, noting
// after each commit the number of the value just committed.
int regWriteForever(const std::string& path, const std::string& progress) {
    HKEY key = createKey(path);
    for (long i = 0;; ++i) {
        if (!writeNumbered(key, i)) return 4;
        std::ofstream(progress, std::ios::trunc) << i << std::flush;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "reg-write" && argc == 4) return regWrite(argv[2], std::atol(argv[3]));
    if (command == "reg-write-forever" && argc == 4) return regWriteForever(argv[2], argv[3]);
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
