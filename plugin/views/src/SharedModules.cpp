/*
 * Runs callbacks so that their exceptions end up as debug output, keeps text settings in the
 * registry, and shows a wait cursor for the lifetime of an object. Both setting readers go through
 * readText and differ only in the hive; saving writes to the current user's hive alone, so
 * userSetting sees a saved value and machineSetting does not.
 */
#include "SharedModules.h"

#include <QApplication>
#include <QGuiApplication>
#include <exception>
#include <vector>

#include "platform/debug.h"
#include "platform/registry.h"

namespace pellion {
namespace {

const std::string SettingsRoot = "Software\\Norvane\\Borealis\\";

std::string readText(HKEY hive, std::string_view section, std::string_view name, std::string_view fallback) {
    HKEY key = nullptr;
    const std::string path = SettingsRoot + std::string(section);
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string(fallback);
    std::vector<char> data(4096);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const std::string value(name);
    // A value larger than the 4096-byte buffer makes the query fail, so the caller gets the
    // fallback and not a truncated text.
    const LONG status =
        RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    RegCloseKey(key);
    // A stored empty text has size 1, its terminator, and comes back as empty; the fallback is for
    // a missing, non-text or zero-length value.
    if (status != ERROR_SUCCESS || type != REG_SZ || size == 0) return std::string(fallback);
    return std::string(data.data(), size - 1);
}

}  // namespace

void reportError(std::string_view objectName, std::string_view procedure, std::string_view description) {
    const std::string line =
        "Pellion.ocx ERROR:" + std::string(objectName) + ":" + std::string(procedure) + "\\" + std::string(description);
    OutputDebugStringA(line.c_str());
}

// Swallows the exception after reporting it, so the caller cannot tell that body stopped halfway.
void guarded(std::string_view objectName, std::string_view procedure, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        reportError(objectName, procedure, error.what());
    } catch (...) {
        reportError(objectName, procedure, "unknown error");
    }
}

std::string machineSetting(std::string_view section, std::string_view name, std::string_view fallback) {
    return readText(HKEY_LOCAL_MACHINE, section, name, fallback);
}

std::string userSetting(std::string_view section, std::string_view name, std::string_view fallback) {
    return readText(HKEY_CURRENT_USER, section, name, fallback);
}

// A key that cannot be opened or created drops the value silently.
void saveUserSetting(std::string_view section, std::string_view name, std::string_view value) {
    HKEY key = nullptr;
    const std::string path = SettingsRoot + std::string(section);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::string text(value);
    // The size counts the terminator that readText takes off again: "abc" is stored as 4 bytes and
    // read back as 3 characters.
    RegSetValueExA(key, std::string(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

BusyCursor::BusyCursor() {
    // The cast gives null without an application object or with one that is not a QApplication,
    // and the cursor is then left alone. Qt stacks override cursors, so nested objects each undo
    // their own.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
}

}  // namespace pellion
