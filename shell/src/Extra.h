// The start-up checks, the single-instance guard and the translation of the
// main window's and the start-up's texts.
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"
#include "common/GlossorClient.h"

namespace kalmora {

// Marks a text as a translation key where it is not passed straight to a
// translation, so that the check of the translation file finds it.
constexpr const char* translationKey(const char* key) { return key; }

inline constexpr std::int32_t kErrPreviousInstance = views::kAutomationErrorBase + 2000;

// The system's version record.
struct OsVersionInfo {
    DWORD majorVersion = 0, minorVersion = 0, buildNumber = 0, platformId = 0;
    std::string csdVersion;  // the service-pack text
};

// This system as the version record describes it: the NT family (2), the
// kernel's version, and its release text in place of a service pack.
OsVersionInfo GetOSVersion();

// The table of supported systems, and the checks with their trace lines.
bool isSupportedOperatingSystem(const OsVersionInfo& os);
bool CheckOperatingSystem(const OsVersionInfo& os);
bool CheckMouse(bool present);
bool CheckScreenResolution(int width, int height);

// The single-instance mutex; closes itself.
class SingleInstanceMutex {
public:
    SingleInstanceMutex() = default;
    explicit SingleInstanceMutex(HANDLE handle) : handle_(handle) {}
    ~SingleInstanceMutex() { close(); }
    SingleInstanceMutex(SingleInstanceMutex&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SingleInstanceMutex& operator=(SingleInstanceMutex&& other) noexcept;
    void close();
    bool held() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

// "Global\Mutex_Kalmora" on the NT family, else "Mutex_Kalmora". Throws
// error +2000 "Previous instance is running" when another Kalmora holds it;
// answers an empty guard when the mutex cannot be made.
SingleInstanceMutex CreateSingleInstanceMutex(DWORD platformId);

// goTranslation: the shell's translation client, set by InitializeTranslation.
class Translation {
public:
    bool InitializeTranslation();
    // "?" followed by the key when there is no translation.
    std::u16string TranslateKey(const std::string& key) const;
    bool ready() const { return client_ != nullptr; }

private:
    std::unique_ptr<views::GlossorClient> client_;
};

// A client set up from the machine's translation settings, or null:
// the About and components dialogs and the splash each make their own.
std::unique_ptr<views::GlossorClient> makeTranslationClient(std::int32_t* result = nullptr);

}  // namespace kalmora
