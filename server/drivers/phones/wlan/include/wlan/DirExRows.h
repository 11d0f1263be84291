// The texts inside directory-exchange messages: the statistic, from which
// a handset's entry schema is built, and the entry row. Fields are
// separated by TAB, rows end with CR LF, and nothing is quoted.
#pragma once

#include <string>
#include <vector>

#include "core/Entry.h"
#include "core/Schema.h"
#include "wlan/DirExProtocol.h"

namespace wlan {

// Adds a property for each column of the statistic's two rows (names,
// lengths) to the schema, and for a number column one property per kind
// with a length; registers those kinds in the table and lists the column
// names, type columns included, with "Group" called "VIP". Throws
// std::runtime_error when the text is not such a statistic.
void buildStatisticSchema(const std::u16string& text, DS::Schema& schema, std::vector<std::string>& columns,
                          NumberColumnTable& table);

// Fills the entry from the first row of the text (an empty text leaves it
// as it is). Throws std::runtime_error when the row does not have one field
// per column or a kind is not a number.
void parseEntryRows(const std::u16string& text, DS::Entry& entry, const std::vector<std::string>& columns,
                    const NumberColumnTable& table);

// The entry as one row. A number column takes the first registered kind
// that holds a number.
std::u16string formatEntryRow(const DS::Entry& entry, const std::vector<std::string>& columns,
                              const NumberColumnTable& table);

}  // namespace wlan
