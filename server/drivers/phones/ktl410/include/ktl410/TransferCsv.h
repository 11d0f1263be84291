// The transfer file of the KTL 410/420 phones: comma-separated rows in the
// system's narrow code page, a title row first, one entry per row after it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/CSVparser.h"

namespace ktl {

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
inline constexpr int kLineBytesPerColumn = 50;

// The 13 columns in file order with the titles the phone writes.
KTLColumns defaultColumns();

// Reads one line of the file (LF or CR LF at its end, or none).
NarrowCSVparser transferLineReader(std::int32_t fieldCount);
// Writes rows each ended by CR LF.
NarrowCSVparser transferRowWriter(std::int32_t fieldCount);

// A value as the file holds it: narrow, without CR and LF, and cut to its
// first 25 bytes where a character begins, so that no character is split
// into bytes the phone cannot show. A null "DefaultDial" is "1", any other
// null is empty.
std::string transferValue(const std::optional<std::u16string>& value, bool defaultDial);
// The same for a value that is not null, into a string the caller keeps: an
// upload converts no more of each text than the 25 bytes it writes.
void transferValue(std::u16string_view value, std::string& narrow);
// The same into room for kWrittenValueBytes; returns the bytes written.
std::size_t transferValue(std::u16string_view value, char* written);

// A column title as the file holds it: without CR and LF, so that the title
// row stays one line however the title was read (a quote never closed takes
// the line end into the title).
std::string transferTitle(std::string_view title);

// Shortens the narrow text to at most the given bytes without splitting a
// character of the narrow code page.
void cutAtCharacter(std::string& text, std::size_t bytes);

// The whole text as a decimal integer, or std::runtime_error
// "boost::bad_lexical_cast at convertTypes".
int convertTypes(std::string_view text);
// The same without throwing: false for a text that is no such number.
bool convertTypes(std::string_view text, int& value);
std::string convertTypes(int value);

class PathError : public std::runtime_error {
public:
    explicit PathError(const std::string& what) : std::runtime_error(what) {}
};

// Checks a paired path by the rules for names on the phone's home system:
// slash and backslash separate the elements, a drive prefix may lead, and
// no element holds < > : " / \ | or ends in a blank or a dot ("." and ".."
// excepted). Throws PathError naming the element that fails.
void checkPairedPath(std::string_view path);

}  // namespace ktl
