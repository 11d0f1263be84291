// An entry of the KTL 500 phone book travels as one comma-separated row in
// the system's narrow code page, the columns of the KTL transfer file in
// their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "csv/CSVparser.h"

namespace ktl500 {

// Property name and column title.
using KTLColumnMap = std::pair<std::string, std::string>;
using KTLColumns = std::vector<KTLColumnMap>;

inline constexpr const char* kIndexProperty = "Index";
inline constexpr const char* kDefaultDialProperty = "DefaultDial";
inline constexpr const char* kLastNameProperty = "Last Name";
inline constexpr const char* kFirstNameProperty = "First Name";
inline constexpr const char* kValueType = "any";
inline constexpr int kValueTypeMaxLength = 24;
// Bytes of a written value; one more than the schema allows, as the phone
// reads it.
inline constexpr std::size_t kWrittenValueBytes = 25;

// The 13 columns in row order with their titles.
KTLColumns defaultColumns();

// Reads the one row of an entry (LF or CR LF at its end, or none).
NarrowCSVparser entryRowReader(std::int32_t fieldCount);
// Writes a single row without a row end.
NarrowCSVparser entryRowWriter(std::int32_t fieldCount);

// A value as the phone takes it: narrow, without CR and LF, cut to 25 bytes
// where a character begins. A null "DefaultDial" is "1", other nulls empty.
std::string rowValue(const std::optional<std::u16string>& value, bool defaultDial);

// The whole text as a decimal number, or std::runtime_error
// "boost::bad_lexical_cast at convertTypes".
int convertTypes(const std::string& text);

// The port number of a "COMn" text: all its digits in order.
std::uint16_t portNumber(const std::string& portText);

// 30, or the setting when it is a whole number from 0 to 999.
std::int32_t outputDelay(const std::string& setting);

}  // namespace ktl500
