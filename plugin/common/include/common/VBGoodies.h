// Small services of both user-interface deliverables: registry texts and
// numbers, the user's keys, 16-bit word extraction and text tests. Texts
// are in the ANSI code page, which is UTF-8 here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace views {

// True only for a REG_SZ value that fits in maxLength characters and its
// NUL; result is left as it was otherwise.
bool RegQueryString(HKEY key, const std::string& valueName, std::int32_t maxLength, std::string& result);
bool RegQueryPathValue(HKEY key, const std::string& valueName, std::string& result);  // at most 261

// True when the value exists as REG_DWORD; only then is value set.
bool ReadRegDword(HKEY key, const std::string& valueName, std::int32_t& value);
bool WriteRegDword(HKEY key, const std::string& valueName, std::int32_t value);

// Under HKEY_CURRENT_USER; the system's result code.
LONG CreateUserKey(const std::string& subKey, DWORD options, REGSAM access, HKEY& key, DWORD* disposition = nullptr);
LONG OpenUserKey(const std::string& subKey, REGSAM access, HKEY& key);

std::int16_t LoWord(std::int32_t value);
std::int16_t HiWord(std::int32_t value);

bool IsNonEmptyString(std::string_view text);
bool IsEmptyString(std::string_view text);

// b when both are equal.
float MaxSingle(float a, float b);

}  // namespace views
