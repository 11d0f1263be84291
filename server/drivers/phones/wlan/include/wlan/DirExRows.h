// The texts inside directory-exchange messages: the statistic, from which
// a handset's entry schema is built, and the entry row. Fields are
// separated by TAB, rows end with CR LF, and nothing is quoted.
#pragma once

#include <cstddef>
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

// Where a property's text is found in an entry: its name, and its place in
// the field list of the entries' schema (-1: not there).
struct RowTarget {
    std::string property;
    int place = -1;
};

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
    // What a column's field sets: a property of its own; nothing, as the
    // number that its type column places; or, as a type column, the number
    // before it under the property of the kind it names.
    struct Column {
        enum Role { Property, Number, Type } role = Property;
        RowTarget target;                              // Property
        std::string pending;                           // Type: the column the kind belongs to
        bool isNumber = false;                         // Type: that column is a number column
        std::vector<std::pair<int, RowTarget>> kinds;  // Type: its registered kinds
    };

    void put(const RowTarget& target, std::u16string_view text, DS::Entry& entry);
    void flush(DS::Entry& entry);

    std::shared_ptr<const DS::FieldList> fields_;
    std::vector<Column> columns_;
    std::vector<std::u16string_view> row_;
    // Views into the row being read: it goes into the entry before read
    // returns.
    DS::Entry::TextViews texts_;
    bool pending_ = false;  // texts_ holds texts not yet in the entry
};

// The entry as one row. A number column takes the first registered kind
// that holds a number.
std::u16string formatEntryRow(const DS::Entry& entry, const std::vector<std::string>& columns,
                              const NumberColumnTable& table);

// Writes many entries of one phone book as formatEntryRow does. What the
// columns mean is worked out once; given the field list of the entries'
// schema, an entry's texts are taken under one lock instead of a lookup by
// name for every column.
class EntryRowWriter {
public:
    EntryRowWriter(const std::vector<std::string>& columns, const NumberColumnTable& table,
                   std::shared_ptr<const DS::FieldList> fields = nullptr);

    // The row stays valid until the next write.
    const std::u16string& write(const DS::Entry& entry);

private:
    // What a column's field holds: a property; the first registered kind's
    // number that is not empty; or, as a type column, that number's kind.
    struct Column {
        enum Role { Property, Number, Type } role = Property;
        RowTarget target;                              // Property
        std::vector<std::pair<int, RowTarget>> kinds;  // Number: its registered kinds, ascending
    };

    // Valid until the next call.
    std::u16string_view textOf(const RowTarget& target, const DS::Entry& entry);

    // Where the text of a field lies in taken_.
    struct Span {
        std::size_t begin = 0;
        std::size_t length = 0;
        bool present = false;  // the entry has a value there
    };

    std::shared_ptr<const DS::FieldList> fields_;
    std::vector<Column> columns_;
    // The texts of the entry being written, one after the other, by the
    // place of their field: copied under the entry's lock in one go.
    std::u16string taken_;
    std::vector<Span> spans_;
    bool haveTexts_ = false;  // taken_ holds the entry being written
    std::u16string value_;
    std::u16string row_;
};

}  // namespace wlan
