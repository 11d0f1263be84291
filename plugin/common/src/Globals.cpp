// Settings of the user-interface deliverables and the busy cursor.
#include "common/Globals.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>

#include "platform/debug.h"
#include "platform/registry.h"
#include "common/VBGoodies.h"

namespace views {
namespace {

const std::string kSettingsRoot = "Software\\Norvane\\Borealis";
const char* const kLocalisationKey = "SOFTWARE\\Norvane\\borealis";
constexpr DWORD kSettingBufferSize = 4096;
constexpr DWORD kLocalisationBufferChars = 513;

// A missing section answers the caller's default like a missing value does,
// so that every default holds on a first run.
platform::Variant readSetting(HKEY hive, const std::string& section, const std::string& valueName,
                              const platform::Variant& defaultValue) {
    platform::UniqueKey key;
    if (RegOpenKeyExA(hive, (kSettingsRoot + "\\" + section).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return defaultValue;
    std::vector<BYTE> data(kSettingBufferSize);
    DWORD type = REG_NONE;
    DWORD size = kSettingBufferSize;
    // A value larger than the buffer fails the query and so answers the default. The test for size
    // 0 also keeps size - 1 below from wrapping round.
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS || size == 0)
        return defaultValue;
    if (type == REG_SZ) {
        // For text saved with its NUL, as SaveUserSetting does, size counts that NUL: "abc"
        // arrives as 4 bytes and size - 1 leaves 3 characters.
        std::string text(reinterpret_cast<const char*>(data.data()), size - 1);
        return platform::Variant(text.c_str());
    }
    if (type == REG_DWORD) return platform::Variant(static_cast<LONG>(BytesToLong(data, size)));
    // A value of another type answers an empty-constructed Variant, not the caller's default.
    return platform::Variant();
}

// Number of pushes not yet popped; the cursor changes only on the steps from 0 to 1 and from 1 to
// 0, so nested busy sections share one hourglass.
std::atomic<int> gBusyDepth{0};

}  // namespace

platform::Variant GetMachineSetting(const std::string& section, const std::string& valueName,
                                    const platform::Variant& defaultValue) {
    return readSetting(HKEY_LOCAL_MACHINE, section, valueName, defaultValue);
}

platform::Variant GetUserSetting(const std::string& section, const std::string& valueName,
                                 const platform::Variant& defaultValue) {
    return readSetting(HKEY_CURRENT_USER, section, valueName, defaultValue);
}

// Opens the section and creates it only when that fails, so a first save works on a fresh profile.
// When neither succeeds, the caller is not told.
void SaveUserSetting(const std::string& section, const std::string& valueName, const std::string& value) {
    platform::UniqueKey key;
    const std::string path = kSettingsRoot + "\\" + section;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_WRITE, key.out()) != ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr) !=
            ERROR_SUCCESS)
        return;
    // The extra byte is the NUL, which readSetting takes off again.
    RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

// Without the key or the directory the answer is empty and fileName stays as the caller left it;
// when only the file name is missing, fileName is cleared and the directory still answered.
std::string GetLocalisationPath(std::string& fileName) {
    platform::UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLocalisationKey, 0, KEY_READ, key.out()) != ERROR_SUCCESS) return {};
    auto query = [&](const char* name, std::string& out) {
        std::string buffer(kLocalisationBufferChars, '\0');
        DWORD size = kLocalisationBufferChars;
        if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS)
            return false;
        // std::string keeps a NUL behind its last character, so c_str() ends even when a value
        // fills all 513 bytes without one.
        out = buffer.c_str();
        return true;
    };
    std::string directory;
    if (!query("TranslationFilesPath", directory)) return {};
    if (!query("kalmora.utx", fileName)) fileName.clear();
    return directory;
}

void SetBusyCursor(Busy busy) {
    // Pushes and pops are counted without a GUI application too; only the cursor calls, which need
    // one, are left out.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (busy == Busy::On) {
        if (++gBusyDepth == 1 && gui) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        return;
    }
    // A pop without its push must not leave the next push without an hourglass.
    int depth = gBusyDepth.load();
    // A failed exchange reloads depth, so the test for 0 is made anew and the count never falls
    // below 0. At -1, the next push would only reach 0 and set no cursor.
    while (depth > 0 && !gBusyDepth.compare_exchange_weak(depth, depth - 1)) {
    }
    if (depth <= 0) {
        OutputDebugStringA("SetBusyCursor: a pop without a push is ignored\n");
        return;
    }
    // depth is the count before this pop, so 1 means the last push has just been undone.
    if (depth == 1 && gui) QGuiApplication::restoreOverrideCursor();
}

int busyCursorDepth() { return gBusyDepth.load(); }

// Reads the lowest byte first, from the last byte down: 34 12 00 00 (hex) gives 0x1234, or 4660.
// The count is cut to 4 and to the bytes present; with none the result is 0.
std::int32_t BytesToLong(const std::vector<BYTE>& bytes, std::size_t count) {
    count = std::min({count, std::size_t{4}, bytes.size()});
    std::uint32_t result = 0;
    for (std::size_t i = count; i > 0; --i) result = result * 256 + bytes[i - 1];
    // A REG_DWORD at or above 2^31 reads as the negative number it stands for.
    return static_cast<std::int32_t>(result);
}

}  // namespace views
