// Small registry and text services of both user-interface deliverables.
#include "common/VBGoodies.h"

#include <vector>

namespace views {

bool RegQueryString(HKEY key, const std::string& valueName, std::int32_t maxLength, std::string& result) {
    // Converted to size_t, a negative length would ask for a huge buffer, or for an empty one at
    // -1.
    if (maxLength < 0) return false;
    std::string buffer(static_cast<std::size_t>(maxLength) + 1, '\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // Assigned only after both tests, so a failure leaves result alone. The text ends at its first
    // NUL; the string's own terminator serves a value that was stored without one.
    result = buffer.c_str();
    return true;
}

bool RegQueryPathValue(HKEY key, const std::string& valueName, std::string& result) {
    return RegQueryString(key, valueName, 261, result);
}

bool ReadRegDword(HKEY key, const std::string& valueName, std::int32_t& value) {
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof data;
    // size limits the answer to four bytes, so a longer value fails the query instead of
    // overrunning data.
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    // The cast keeps the bits: 0xFFFFFFFF reads as -1, and WriteRegDword stores -1 as 0xFFFFFFFF
    // again.
    value = static_cast<std::int32_t>(data);
    return true;
}

bool WriteRegDword(HKEY key, const std::string& valueName, std::int32_t value) {
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExA(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}

// On success the opened key belongs to the caller, who must close it; the same holds for
// OpenUserKey.
LONG CreateUserKey(const std::string& subKey, DWORD options, REGSAM access, HKEY& key, DWORD* disposition) {
    return RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, options, access, nullptr, &key,
                           disposition);
}

LONG OpenUserKey(const std::string& subKey, REGSAM access, HKEY& key) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, access, &key);
}

// Both halves are signed: 0x1234FFFF gives -1 as its low word and 0x1234, or 4660, as its high
// word.
std::int16_t LoWord(std::int32_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }
std::int16_t HiWord(std::int32_t value) { return static_cast<std::int16_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF); }

bool IsNonEmptyString(std::string_view text) { return !text.empty(); }
bool IsEmptyString(std::string_view text) { return text.empty(); }

// With a NaN on either side the comparison is false, so b is the answer.
float MaxSingle(float a, float b) { return a > b ? a : b; }

}  // namespace views
