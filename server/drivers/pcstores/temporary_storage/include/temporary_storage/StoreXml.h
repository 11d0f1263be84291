// The texts of the store file: values as UTF-8, names and values escaped.
#pragma once

#include <string>
#include <string_view>

namespace temporary_storage {

// Appends a value as it stands in the file: UTF-8, the five markup
// characters as entities, and without the characters that XML 1.0 cannot
// carry at all (the C0 controls but tab, LF and CR; U+FFFE, U+FFFF), which
// written raw would make the whole file unreadable. The conversion is
// strict: an unpaired surrogate throws std::runtime_error "Conversion from
// UTF16 to UTF8 failed", and what the value appended so far is taken back.
void appendStoreValue(std::u16string_view text, std::string& out);

// A UTF-8 text (a property name) with the five markup characters as
// entities and the characters above left out.
std::string escapeXml(std::string_view utf8);

}  // namespace temporary_storage
