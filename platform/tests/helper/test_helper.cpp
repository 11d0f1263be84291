// Helper program of the platform tests: the other process in tests that
// need two, started with one command and its arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "test_server.h"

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

// reg-write <key> <count> [<ready fd> <go fd>]: one value per transaction.
// With the two descriptors (pipes of its parent) it opens the store and its
// key, says so with a byte on the first and waits for a byte on the second
// before it writes: its parent starts every writer at once.
int regWrite(const std::string& path, long count, int ready = -1, int go = -1) {
    HKEY key = createKey(path);
    if (ready >= 0) {
        char byte = 'r';
        if (::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1) return 5;
    }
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

// com-greet <ProgID or {CLSID}> <name> <output file>: creates the greeter in
// this fresh process and writes what its late-bound Greet answers.
int comGreet(const std::string& classText, const std::string& name, const std::string& output) {
    CoInitialize(nullptr);
    platform::ComPtr<IDispatch> greeter;
    HRESULT h = platform::createObject(classText, IDispatch::iid, greeter.putVoid());
    if (FAILED(h)) {
        std::printf("create failed 0x%08X\n", static_cast<unsigned>(h));
        return 5;
    }
    platform::Variant result;
    h = platform::invokeByName(greeter.get(), "greet", DISPATCH_METHOD, {platform::Variant(name.c_str())}, &result);
    if (FAILED(h)) return 6;
    std::ofstream(output) << platform::utf16ToUtf8(result.toText());
    greeter.reset();
    CoUninitialize();
    return 0;
}

// mutex-hold <name> <ready file>: takes the named mutex, says so in the
// ready file and keeps it until killed; exit 7 when another instance had
// it open already.
int mutexHold(const std::string& name, const std::string& ready) {
    HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
    if (!m) return 6;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 7;
    std::ofstream(ready) << "owned" << std::flush;
    for (;;) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "reg-write" && argc == 4) return regWrite(argv[2], std::atol(argv[3]));
    if (command == "reg-write" && argc == 6)
        return regWrite(argv[2], std::atol(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (command == "reg-write-forever" && argc == 4) return regWriteForever(argv[2], argv[3]);
    if (command == "mutex-hold" && argc == 4) return mutexHold(argv[2], argv[3]);
    if (command == "com-greet" && argc == 5) return comGreet(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
