/*
 * Reads one component's level and output from the current user's part of the registry. When the
 * key can't be opened both come back empty; otherwise each value is read by itself, so a missing
 * or mistyped one leaves the other usable.
 */
#include "QRSettings.h"

#include <memory>
#include <vector>

#include "QRFormat.h"
#include "platform/registry.h"

namespace quorrel {
namespace {

constexpr DWORD kMaxOutputBytes = 9999;

std::optional<int> readLevel(HKEY key) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, "Level", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    // The stored bits are read as signed, so 0xFFFFFFFF gives level -1.
    return static_cast<int>(value);
}

std::optional<std::string> readOutput(HKEY key) {
    // The query may fill all but the last byte; that zero ends a text stored without its own NUL.
    std::vector<char> buffer(kMaxOutputBytes + 1, '\0');
    DWORD type = 0, size = kMaxOutputBytes;
    if (RegQueryValueExA(key, "Output", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

ComponentSettings readComponentSettings(const std::string& component) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, formatLine("%s\\%s", "Software\\Quorrel", component.c_str()).c_str(), 0,
                      KEY_READ, &opened) != ERROR_SUCCESS)
        return {};
    const std::unique_ptr<HKEY__, LONG (*)(HKEY)> key(opened, RegCloseKey);
    return {readLevel(key.get()), readOutput(key.get())};
}

}  // namespace quorrel
