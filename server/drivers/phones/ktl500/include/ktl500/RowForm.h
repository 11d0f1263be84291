// An entry of the KTL 500 phone book travels as one row of the KTL transfer
// file's form: its columns, titles and value rules are shared with the
// KTL 410/420 driver; only the row's end differs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ktl410/TransferCsv.h"

namespace ktl500 {

using ktl::convertTypes;
using ktl::defaultColumns;
using ktl::kDefaultDialProperty;
using ktl::kFirstNameProperty;
using ktl::KTLColumnMap;
using ktl::KTLColumns;
using ktl::kIndexProperty;
using ktl::kLastNameProperty;
using ktl::kValueType;
using ktl::kValueTypeMaxLength;

// Reads the one row of an entry (LF or CR LF at its end, or none).
inline NarrowCSVparser entryRowReader(std::int32_t fieldCount) { return ktl::transferLineReader(fieldCount); }
// Writes a single row without a row end.
NarrowCSVparser entryRowWriter(std::int32_t fieldCount);

// The code pages of the phone's entry texts: UTF-8, or Windows-1252 on a
// phone whose texts are 8-bit.
enum class RowCodePage { Utf8, Windows1252 };

// The code page an entry text came in: UTF-8 when it is valid UTF-8, else
// Windows-1252, so that no byte the phone sent becomes U+FFFD.
RowCodePage rowCodePage(std::string_view text);
// A field of a row read in its code page.
std::u16string rowText(const std::string& field, RowCodePage codePage);

// A value as the phone takes it (see ktl::transferValue), in the code page.
std::string rowValue(const std::optional<std::u16string>& value, bool defaultDial, RowCodePage codePage);

// The port number of a "COMn" text: all its digits in order.
std::uint16_t portNumber(const std::string& portText);

// 30, or the setting when it is a whole number from 0 to 999.
std::int32_t outputDelay(const std::string& setting);

}  // namespace ktl500
