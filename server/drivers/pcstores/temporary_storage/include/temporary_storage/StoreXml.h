// The texts of the store file: values as UTF-8, names and values escaped.
#pragma once

#include <string>
#include <string_view>

namespace temporary_storage {

// Strict conversion: an unpaired surrogate throws std::runtime_error
// "Conversion from UTF16 to UTF8 failed".
std::string toStoreUtf8(const std::u16string& text);

// The five markup characters as entities. Characters that XML 1.0 cannot
// carry at all (the C0 controls but tab, LF and CR; U+FFFE, U+FFFF) are left
// out: written raw they would make the whole file unreadable.
std::string escapeXml(std::string_view utf8);

}  // namespace temporary_storage
