/*
 * Gathers what start-up needs to know of the machine: system version, mouse, screen size, whether
 * another instance runs, and the translation settings. The checks trace what they found and return
 * a verdict, leaving the consequence to the caller. Only the single-instance check throws;
 * translation that cannot be set up leaves a null client, and texts then appear untranslated.
 */
#include "Extra.h"

#include <sys/utsname.h>

#include <cstdio>

#include "ShellTrace.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "common/VBGoodies.h"

namespace kalmora {

OsVersionInfo GetOSVersion() {
    OsVersionInfo os;
    os.platformId = 2;
    utsname name{};
    if (::uname(&name) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        // Reading stops at the first part that does not fit, and the rest stay 0:
        // "6.8.0-45-generic" gives 6, 8, 0. If uname fails, the version stays 0.0, which
        // isSupportedOperatingSystem() refuses for platform 2.
        std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
        os.majorVersion = major;
        os.minorVersion = minor;
        os.buildNumber = build;
        os.csdVersion = std::string(name.sysname) + " " + name.release;
    }
    return os;
}

bool isSupportedOperatingSystem(const OsVersionInfo& os) {
    switch (os.platformId) {
        case 0: return false;
        case 1:
            if (os.majorVersion == 4 && os.minorVersion == 0) return false;
            // For 4.10 the second character of the service-pack text decides: " A" passes, "A" and
            // an empty text do not.
            if (os.majorVersion == 4 && os.minorVersion == 10) return os.csdVersion.size() > 1 && os.csdVersion[1] == 'A';
            return true;
        case 2: return os.majorVersion >= 5;
        default: return true;
    }
}

bool CheckOperatingSystem(const OsVersionInfo& os) {
    const bool supported = isSupportedOperatingSystem(os);
    traceDetail("Detected operating system: " + std::to_string(os.majorVersion) + "." +
                std::to_string(os.minorVersion) + " " + os.csdVersion);
    return supported;
}

bool CheckMouse(bool present) {
    traceDetail(std::string("Detected mouse: ") + (present ? "Yes" : "No"));
    return present;
}

bool CheckScreenResolution(int width, int height) {
    traceDetail("Detected resolution: " + std::to_string(width) + " x " + std::to_string(height));
    // Both limits must be met: 1024 x 600 passes, 600 x 800 does not.
    return width >= 800 && height >= 600;
}

SingleInstanceMutex& SingleInstanceMutex::operator=(SingleInstanceMutex&& other) noexcept {
    // Without this test, assigning a guard to itself would close the mutex it holds.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void SingleInstanceMutex::close() {
    if (handle_) CloseHandle(handle_);
    // Cleared so that the destructor does not close the handle again after an explicit close().
    handle_ = nullptr;
}

SingleInstanceMutex CreateSingleInstanceMutex(DWORD platformId) {
    const char* name = platformId == 2 ? "Global\\Mutex_Kalmora" : "Mutex_Kalmora";
    HANDLE handle = CreateMutexA(nullptr, TRUE, name);
    // For a name in use, CreateMutexA still returns a handle and tells of it only through
    // GetLastError, which must be read before another call changes it. The handle is closed before
    // the throw, or this process would help keep the name alive.
    if (handle && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        throw views::RuntimeError(kErrPreviousInstance, "Previous instance is running");
    }
    return SingleInstanceMutex(handle);
}

std::unique_ptr<views::GlossorClient> makeTranslationClient(std::int32_t* result) {
    platform::UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return nullptr;
    std::string directory, file;
    views::RegQueryPathValue(key, "TranslationFilesPath", directory);
    views::RegQueryPathValue(key, "kalmora.utx", file);
    key.reset();
    if (directory.empty() || file.empty()) return nullptr;
    auto client = std::make_unique<views::GlossorClient>();
    const std::int32_t code = client->Initialize(platform::utf8ToUtf16(directory), file);
    // Set only once Initialize has run. InitializeTranslation() can thus tell missing settings
    // (still 0, no trace) from a failed load.
    if (result) *result = code;
    // A file that is already loaded counts as success, although its code is not 0.
    if (code != 0 && code != views::kGlossorAlreadyLoaded) return nullptr;
    return client;
}

bool Translation::InitializeTranslation() {
    std::int32_t result = 0;
    client_ = makeTranslationClient(&result);
    if (!client_ && result != 0) traceLine("Glossor initialization failed, error:#" + std::to_string(result));
    return client_ != nullptr;
}

std::u16string Translation::TranslateKey(const std::string& key) const {
    if (!client_) return views::untranslated(key);
    try {
        return client_->Translate(key);
    } catch (...) {
        return views::untranslated(key);
    }
}

}  // namespace kalmora
