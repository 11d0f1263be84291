/*
 * Translates between the tab-separated texts of the directory exchange and entries. The statistic
 * comes first: it fills the schema, the column list and the kinds in the number table, and the
 * reader and writer are then built from that list and table. Both work out each column's role in
 * their constructors, so a row is handled by position alone. With a field list, texts move between
 * row and entry in bulk by field place; without one, or for a property not in the list, they go by
 * name.
 */
#include "wlan/DirExRows.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "comm/Logger.h"
#include "comm/TextConversion.h"
#include "core/DSException.h"
#include "csv/CSVparser.h"

using comm::toAnsiString;

namespace wlan {
namespace {

#define ROWS_ERROR_LINE NV_ERROR_LINE("[WLAN][DIREX]")

WideCSVparser rowParser(const std::u16string& fieldDelimiter = u"\t") {
    return WideCSVparser(fieldDelimiter, u"\r\n", u"", u"", 0, AcceptFinalRowDelimiter);
}

// The whole text must be one decimal number that fits an int: "12" and "-3" pass, while "", "+5"
// and "12x" fail. On failure the value may still have been changed, as "12x" leaves 12 in it.
bool toInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The position of a length in the comma-separated list is the kind. For NumberHome with "20,0,32",
// kind 0 gives NumberHomeInter of length 20, kind 1 is skipped, and kind 2 gives NumberHomeUri of
// length 32; the table then holds kinds 0 and 2. A column that is not in the table keeps its plain
// name and gets a property even when its length is 0.
void registerColumn(const std::string& name, const std::u16string& lengths, DS::Schema& schema,
                    std::string& currentType, NumberColumnTable& table) {
    WideCSVparser parser = rowParser(u",");
    parser.parse(lengths);
    if (parser.rowCount() != 1)
        throw std::runtime_error("Parsing ST_DIREX_STATISTIC_RESPONSE error - 1 rows needed at lengths fields");
    const auto row = parser.getRow(0);
    if (row.empty()) throw std::runtime_error("Parsing ST_DIREX_STATISTIC_RESPONSE error - length field is empty");
    for (std::size_t kind = 0; kind < row.size(); ++kind) {
        if (name.empty()) throw std::runtime_error("field name can't be zero length");
        int length = 0;
        if (!toInt(toAnsiString(row[kind]), length)) {
            ROWS_ERROR_LINE << "boost::bad_lexical_cast: was:" << toAnsiString(row[kind]) << std::endl;
            throw std::runtime_error("boost::bad_lexical_cast at write_entry_send");
        }
        // A type column gets no property, but its lengths must still be numbers, as they were
        // converted above.
        if (name == currentType) continue;  // the kind of the number before it
        std::string property = name;
        if (NumberColumn* number = findNumberColumn(table, name)) {
            property += numberKindSuffix(static_cast<int>(kind));
            // Set before the zero check, so that the type column is recognized even when no kind
            // of this number has a length.
            currentType = number->typeColumn;
            if (length == 0) continue;
            number->kinds.insert(static_cast<int>(kind));
        }
        schema.types().add(property + "Type", u"", length);
        schema.addField(property, property + "Type");
    }
}

// Tabs and line ends inside a value would shift the handset's columns.
void appendFlattened(std::u16string& row, std::u16string_view text) {
    const std::size_t start = row.size();
    // One character is written for each one read, so a single resize makes the exact room.
    row.resize(start + text.size());
    char16_t* out = row.data() + start;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        out[i] = c == u'\t' || c == u'\r' || c == u'\n' ? u' ' : c;
    }
}

void appendDecimal(std::u16string& row, int value) {
    // Enough for a 32-bit int, whose longest form, "-2147483648", has 11 characters.
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    row.append(digits, end);
}

// Only the first row counts; without quotes a row is its text up to CR LF
// cut at every TAB, so it is split here directly, in one pass.
void splitRow(const std::u16string& text, std::vector<std::u16string_view>& fields) {
    const std::u16string_view all(text);
    fields.clear();
    std::size_t start = 0;
    std::size_t end = 0;
    // A CR without LF after it stays in its field, and a row without CR LF runs to the end of the
    // text. The fields are views, so the text must outlive them.
    for (; end < all.size(); ++end) {
        const char16_t c = all[end];
        if (c == u'\t') {
            fields.push_back(all.substr(start, end - start));
            start = end + 1;
        } else if (c == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n') {
            break;
        }
    }
    // The last field has no TAB behind it and is added here, even when empty: "a\t" gives "a" and
    // "".
    fields.push_back(all.substr(start, end - start));
}

// A kind is a decimal number in ASCII, up to a zero unit as with every
// text; anything else is no kind.
int kindOf(std::u16string_view field) {
    std::string narrow;
    narrow.reserve(field.size());
    for (char16_t c : field) {
        if (c == 0) break;
        // A character outside ASCII becomes '?', which makes the conversion fail. Cut down to one
        // byte instead, U+0131 would pass for the digit '1'.
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    int kind = 0;
    if (!toInt(narrow, kind)) throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    return kind;
}


RowTarget targetOf(const std::shared_ptr<const DS::FieldList>& fields, std::string property) {
    RowTarget target{std::move(property), -1};
    if (!fields) return target;
    // The binary search relies on the field list being sorted by name in the same string order;
    // the position found is the place that the bulk calls use.
    const auto it =
        std::lower_bound(fields->begin(), fields->end(), target.property,
                         [](const auto& field, const std::string& name) { return field.first.str() < name; });
    if (it != fields->end() && it->first.str() == target.property)
        target.place = static_cast<int>(it - fields->begin());
    return target;
}

}  // namespace

void buildStatisticSchema(const std::u16string& text, DS::Schema& schema, std::vector<std::string>& columns,
                          NumberColumnTable& table) {
    WideCSVparser parser = rowParser();
    parser.parse(text);
    if (parser.rowCount() != 2)
        throw std::runtime_error("Parsing ST_DIREX_STATISTIC_RESPONSE error - 2 rows needed");
    const auto names = parser.getRow(0);
    const auto lengths = parser.getRow(1);
    if (names.size() != lengths.size())
        throw std::runtime_error(
            "Parsing ST_DIREX_STATISTIC_RESPONSE error - first row length must be equal to second one");
    // Carried from column to column, since a type column is known only by the number column before
    // it.
    std::string currentType;
    for (std::size_t c = 0; c < names.size(); ++c) {
        std::string name = toAnsiString(names[c]);
        // Renamed before registration, so that the schema and the column list use the same name.
        if (name == "Group") name = "VIP";
        // Registered before it is listed: a column that fails is not in the list, but columns
        // before it stay in the schema, list and table.
        registerColumn(name, lengths[c], schema, currentType, table);
        columns.push_back(name);
    }
}


void parseEntryRows(const std::u16string& text, DS::Entry& entry, const std::vector<std::string>& columns,
                    const NumberColumnTable& table) {
    // No field list is given, so each text is set by property name.
    EntryRowReader(columns, table).read(text, entry);
}

// Follows the columns as a row is read: a column that is not the type
// column of the number before it starts a new pending column, which a
// number column's type column then gives its kind.
EntryRowReader::EntryRowReader(const std::vector<std::string>& columns, const NumberColumnTable& table,
                               std::shared_ptr<const DS::FieldList> fields)
    : fields_(std::move(fields)) {
    std::string currentType;
    std::string pending;
    for (const std::string& name : columns) {
        Column column;
        // The first column is never a type column, because read takes the number for a type column
        // from the field before it.
        if (name != currentType || columns_.empty()) {
            pending = name;
            if (const NumberColumn* number = findNumberColumn(table, name)) {
                currentType = number->typeColumn;
                column.role = Column::Number;
            } else {
                column.target = targetOf(fields_, name);
            }
        } else {
            column.role = Column::Type;
            column.pending = pending;
            const NumberColumn* number = findNumberColumn(table, pending);
            column.isNumber = number != nullptr;
            if (number)
                for (int kind : number->kinds)
                    column.kinds.emplace_back(kind, targetOf(fields_, pending + numberKindSuffix(kind)));
        }
        columns_.push_back(std::move(column));
    }
    // One slot per schema field. Without a field list no target has a place, so the slots are
    // never touched.
    if (fields_) texts_.resize(fields_->size());
}

void EntryRowReader::read(const std::u16string& text, DS::Entry& entry) {
    if (text.empty()) return;
    splitRow(text, row_);
    // Checked before anything is set, so a row with the wrong number of fields leaves the entry as
    // it was.
    if (row_.size() != columns_.size()) throw std::runtime_error("number of entries in row not equal to schema");
    try {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const Column& column = columns_[i];
            if (column.role == Column::Property) put(column.target, row_[i], entry);
            // A number column's own field does nothing yet: its property is known only once the
            // next field names the kind. With kinds 0 and 2 registered for NumberHome, the fields
            // "123" and "2" set NumberHomeUri to "123".
            if (column.role != Column::Type) continue;
            const int kind = kindOf(row_[i]);
            const std::u16string_view number = row_[i - 1];
            const auto registered = std::find_if(column.kinds.begin(), column.kinds.end(),
                                                 [kind](const auto& k) { return k.first == kind; });
            if (registered != column.kinds.end()) {
                // An empty number of a registered kind is put as well, so the property receives
                // the empty text.
                put(registered->second, number, entry);
                continue;
            }
            // An empty number of a kind without a property is no number at all.
            if (number.empty() && column.isNumber) continue;
            // A number that is not empty but has an unregistered kind is still put under its name
            // rather than dropped silently.
            put(targetOf(fields_, column.pending + numberKindSuffix(kind)), number, entry);
        }
    } catch (...) {
        flush(entry);  // what came before the fault is in, as field by field
        throw;
    }
    flush(entry);
}

// Texts with a place wait for the rest of the row; any other goes in at
// once, after those before it.
void EntryRowReader::put(const RowTarget& target, std::u16string_view text, DS::Entry& entry) {
    if (target.place >= 0) {
        // The slot keeps a view, not a copy, which is why read must flush before it returns. A
        // second text for the same place replaces the first.
        texts_[static_cast<std::size_t>(target.place)].emplace(text);
        pending_ = true;
        return;
    }
    flush(entry);
    entry.set(target.property, std::u16string(text));
}

void EntryRowReader::flush(DS::Entry& entry) {
    if (!pending_) return;
    pending_ = false;
    entry.setTexts(*fields_, texts_);
    // Every slot is emptied again, or the next row would bring back views into a text that may be
    // gone.
    texts_.assign(fields_->size(), std::nullopt);
}

std::u16string formatEntryRow(const DS::Entry& entry, const std::vector<std::string>& columns,
                              const NumberColumnTable& table) {
    EntryRowWriter writer(columns, table);
    return writer.write(entry);
}

// A column is the type column of the number column before it when it has
// that column's type name; everything else is a property.
EntryRowWriter::EntryRowWriter(const std::vector<std::string>& columns, const NumberColumnTable& table,
                               std::shared_ptr<const DS::FieldList> fields)
    : fields_(std::move(fields)) {
    std::string currentType;
    for (const std::string& name : columns) {
        Column column;
        if (name == currentType) {
            column.role = Column::Type;
        } else if (const NumberColumn* number = findNumberColumn(table, name)) {
            currentType = number->typeColumn;
            column.role = Column::Number;
            // The set yields kinds in ascending order, which decides the number that write prefers
            // when several are filled.
            for (int kind : number->kinds)
                column.kinds.emplace_back(kind, targetOf(fields_, name + numberKindSuffix(kind)));
        } else {
            column.target = targetOf(fields_, name);
        }
        columns_.push_back(std::move(column));
    }
}

const std::u16string& EntryRowWriter::write(const DS::Entry& entry) {
    // Cleared first, so that without a field list, or after a failed bulk copy, textOf looks texts
    // up by name.
    haveTexts_ = false;
    if (fields_) {
        taken_.clear();
        spans_.assign(fields_->size(), Span());
        try {
            entry.forEachText(*fields_, [this](std::size_t i, std::u16string_view text) {
                // Offsets are kept instead of views because taken_ may move its storage as it
                // grows. The span is noted before the append, while the size is still the start of
                // this text.
                spans_[i] = {taken_.size(), text.size(), true};
                taken_.append(text);
            });
            haveTexts_ = true;
        } catch (const DS::ENoSuchFieldFound&) {
            // Not an entry of that schema: each text is looked up on its own.
        }
    }
    std::u16string& row = row_;
    row.clear();
    // Remembers the kind chosen at a number column for the type column that follows.
    int kind = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column& column = columns_[i];
        if (i > 0) row += u'\t';
        switch (column.role) {
            case Column::Type:
                appendDecimal(row, kind);
                break;
            case Column::Number:
                // The fallback when every number is empty: the lowest registered kind, or 0 if
                // there is none. With kinds 0 and 2, an empty NumberHomeInter and "55" in
                // NumberHomeUri, the two fields become "55" and "2"; with both empty they become
                // "" and "0".
                kind = column.kinds.empty() ? 0 : column.kinds.front().first;
                for (const auto& [candidate, target] : column.kinds) {
                    const std::u16string_view number = textOf(target, entry);
                    if (number.empty()) continue;
                    kind = candidate;
                    // Copied into the row at once, since the view lasts only until the next
                    // textOf.
                    appendFlattened(row, number);
                    break;
                }
                break;
            case Column::Property:
                appendFlattened(row, textOf(column.target, entry));
                break;
        }
    }
    row += u"\r\n";
    return row;
}

std::u16string_view EntryRowWriter::textOf(const RowTarget& target, const DS::Entry& entry) {
    if (haveTexts_ && target.place >= 0) {
        const Span& span = spans_[static_cast<std::size_t>(target.place)];
        // A field for which the entry gave no text reads as empty.
        return span.present ? std::u16string_view(taken_).substr(span.begin, span.length) : std::u16string_view();
    }
    // The lookup by name fills value_, which the next such lookup overwrites.
    entry.getOrEmpty(target.property, value_);
    return value_;
}

}  // namespace wlan
