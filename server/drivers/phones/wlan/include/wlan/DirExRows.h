// The texts inside directory-exchange messages: the statistic, from which
// a handset's entry schema is built, and the entry row. Fields are
// separated by TAB, rows end with CR LF, and nothing is quoted.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// Reads many rows of one phone book as parseEntryRows does. What the
// columns mean is worked out once. Given the field list of the entries'
// schema, a row's texts go into the entry in one step, each at its field's
// place, without a lookup by name and without a copy; a property missing
// from that list is set on its own, where the entry reports it missing.
class EntryRowReader {
public:
    EntryRowReader(const std::vector<std::string>& columns, const NumberColumnTable& table,
                   std::shared_ptr<const DS::FieldList> fields = nullptr);

    void read(const std::u16string& text, DS::Entry& entry);

private:
    // Where a text goes: the property's name and its place in the field
    // list (-1: not there).
    struct Target {
        std::string property;
        int place = -1;
    };
    // What a column's field sets: a property of its own; nothing, as the
    // number that its type column places; or, as a type column, the number
    // before it under the property of the kind it names.
    struct Column {
        enum Role { Property, Number, Type } role = Property;
        Target target;                              // Property
        std::string pending;                        // Type: the column the kind belongs to
        bool isNumber = false;                      // Type: that column is a number column
        std::vector<std::pair<int, Target>> kinds;  // Type: its registered kinds
    };

    Target targetOf(std::string property) const;
    void put(const Target& target, std::u16string_view text, DS::Entry& entry);
    void flush(DS::Entry& entry);

    std::shared_ptr<const DS::FieldList> fields_;
    std::vector<Column> columns_;
    std::vector<std::u16string_view> row_;
    DS::Entry::Texts texts_;
    bool pending_ = false;  // texts_ holds texts not yet in the entry
};

// The entry as one row. A number column takes the first registered kind
// that holds a number.
std::u16string formatEntryRow(const DS::Entry& entry, const std::vector<std::string>& columns,
                              const NumberColumnTable& table);

}  // namespace wlan
