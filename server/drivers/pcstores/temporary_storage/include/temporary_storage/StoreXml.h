// The texts of the store file: values as UTF-8, names and values escaped.
#pragma once

#include <string>
#include <string_view>

namespace temporary_storage {

// Strict conversion: an unpaired surrogate throws std::runtime_error
// "Conversion from UTF16 to UTF8 failed". The bytes replace what the
// target held.
void toStoreUtf8(const std::u16string& text, std::string& utf8);
std::string toStoreUtf8(const std::u16string& text);

// The five markup characters as entities. Characters that XML 1.0 cannot
// carry at all (the C0 controls but tab, LF and CR; U+FFFE, U+FFFF) are left
// out: written raw they would make the whole file unreadable.
std::size_t escapedLength(std::string_view utf8);
// Writes escapedLength bytes at target.
void escapeXmlInto(std::string_view utf8, char* target);
std::string escapeXml(std::string_view utf8);

}  // namespace temporary_storage
