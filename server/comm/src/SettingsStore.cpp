/*
 * Reads single values from the registry, opening the key for each call and closing it on return
 * through a guard object. A missing key or value, or one too large for its buffer, gives nullopt,
 * which leaves the default to the caller.
 */
#include "SettingsStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/registry.h"

namespace comm {

namespace comm_settings {
namespace {

// An open registry key, closed with its owner.
class Key {
public:
    Key(Scope scope, const char* path) {
        HKEY root = scope == Scope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        // Null marks the failed open for get() and leaves the destructor nothing to close.
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::string> readText(Scope scope, const char* key, const char* name, std::size_t maxChars) {
    Key open(scope, key);
    if (!open.get()) return std::nullopt;
    // One byte more for the closing zero: 15 characters need 16 bytes, and a longer value makes
    // the query fail.
    std::vector<BYTE> buffer(maxChars + 1, 0);
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD type = REG_NONE;
    if (RegQueryValueExA(open.get(), name, nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(buffer.data());
    // Stored text need not end in a zero, so the search for one stops at the size returned: three
    // bytes without a zero give three characters.
    return std::string(text, strnlen(text, std::min<std::size_t>(size, maxChars)));
}

std::optional<std::uint32_t> readNumber(Scope scope, const char* key, const char* name) {
    Key open(scope, key);
    if (!open.get()) return std::nullopt;
    // Starting at 0 defines the remaining bytes when the stored value is shorter than four.
    std::uint32_t value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(open.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

}  // namespace comm_settings

}  // namespace comm
