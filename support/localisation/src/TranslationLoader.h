// The rules of the translation file: line 1 is ignored, line 2 names the
// language columns ("KZV_" and a language identifier), every further line is
// a key and its texts, separated by TAB.
#pragma once

#include <string>
#include <string_view>

#include "LineReader.h"
#include "TranslationTable.h"

namespace glossor {

// The English column, used when the file has none for the language asked.
inline constexpr std::string_view kDefaultLanguageColumn = "KZV_1033";

// Number of the language's column in the header (the key column is 0), else
// that of the default column, else 0.
int findLanguageColumn(std::string_view header, std::string_view languageCode);

struct Translation {
    std::string key;
    std::string text;
};

// The key and the text of the given column of one row; false when the row
// gives no translation.
bool readRow(std::string_view line, int column, Translation& out);

// "[[TAB]]" becomes a TAB, then "[[ENTER]]" a CR LF.
std::string expandEscapes(std::string text);

// Reads the header and all rows into a new table; throws GlossorFailure
// ERROR_INIT_NO_LANGUAGE when the header has no usable column. Each row is
// traced at level 2 of the trace component.
TranslationTable loadTranslations(LineReader& lines, std::string_view languageCode, int traceComponent);

}  // namespace glossor
