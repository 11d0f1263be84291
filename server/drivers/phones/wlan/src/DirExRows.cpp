#include "wlan/DirExRows.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "comm/Logger.h"
#include "comm/TextConversion.h"
#include "csv/CSVparser.h"

namespace wlan {
namespace {

#define ROWS_ERROR_LINE NV_ERROR_LINE("[WLAN][DIREX]")

WideCSVparser rowParser(const std::u16string& fieldDelimiter = u"\t") {
    return WideCSVparser(fieldDelimiter, u"\r\n", u"", u"", 0, AcceptFinalRowDelimiter);
}

bool toInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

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
        if (name == currentType) continue;  // the kind of the number before it
        std::string property = name;
        if (NumberColumn* number = findNumberColumn(table, name)) {
            property += numberKindSuffix(static_cast<int>(kind));
            currentType = number->typeColumn;
            if (length == 0) continue;
            number->kinds.insert(static_cast<int>(kind));
        }
        schema.types().add(property + "Type", u"", length);
        schema.addField(property, property + "Type");
    }
}

// Tabs and line ends inside a value would shift the handset's columns.
void appendFlattened(std::u16string& row, const std::u16string& text) {
    const std::size_t start = row.size();
    row += text;
    for (std::size_t i = start; i < row.size(); ++i)
        if (row[i] == u'\t' || row[i] == u'\r' || row[i] == u'\n') row[i] = u' ';
}

void appendDecimal(std::u16string& row, int value) {
    const std::string digits = std::to_string(value);
    row.append(digits.begin(), digits.end());
}

// Only the first row counts; without quotes a row is its text up to CR LF
// cut at every TAB, so it is split here directly.
void splitRow(const std::u16string& text, std::vector<std::u16string_view>& fields) {
    const std::u16string_view row = std::u16string_view(text).substr(0, text.find(u"\r\n"));
    fields.clear();
    for (std::size_t start = 0;;) {
        const std::size_t tab = row.find(u'\t', start);
        fields.push_back(row.substr(start, tab == std::u16string_view::npos ? tab : tab - start));
        if (tab == std::u16string_view::npos) break;
        start = tab + 1;
    }
}

// A kind is a decimal number in ASCII, up to a zero unit as with every
// text; anything else is no kind.
int kindOf(std::u16string_view field) {
    std::string narrow;
    narrow.reserve(field.size());
    for (char16_t c : field) {
        if (c == 0) break;
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    int kind = 0;
    if (!toInt(narrow, kind)) throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    return kind;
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
    std::string currentType;
    for (std::size_t c = 0; c < names.size(); ++c) {
        std::string name = toAnsiString(names[c]);
        if (name == "Group") name = "VIP";
        registerColumn(name, lengths[c], schema, currentType, table);
        columns.push_back(name);
    }
}


void parseEntryRows(const std::u16string& text, DS::Entry& entry, const std::vector<std::string>& columns,
                    const NumberColumnTable& table) {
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
        if (name != currentType || columns_.empty()) {
            pending = name;
            if (const NumberColumn* number = findNumberColumn(table, name)) {
                currentType = number->typeColumn;
                column.role = Column::Number;
            } else {
                column.target = targetOf(name);
            }
        } else {
            column.role = Column::Type;
            column.pending = pending;
            const NumberColumn* number = findNumberColumn(table, pending);
            column.isNumber = number != nullptr;
            if (number)
                for (int kind : number->kinds)
                    column.kinds.emplace_back(kind, targetOf(pending + numberKindSuffix(kind)));
        }
        columns_.push_back(std::move(column));
    }
    if (fields_) texts_.resize(fields_->size());
}

EntryRowReader::Target EntryRowReader::targetOf(std::string property) const {
    Target target{std::move(property), -1};
    if (!fields_) return target;
    const auto it =
        std::lower_bound(fields_->begin(), fields_->end(), target.property,
                         [](const auto& field, const std::string& name) { return field.first.str() < name; });
    if (it != fields_->end() && it->first.str() == target.property)
        target.place = static_cast<int>(it - fields_->begin());
    return target;
}

void EntryRowReader::read(const std::u16string& text, DS::Entry& entry) {
    if (text.empty()) return;
    splitRow(text, row_);
    if (row_.size() != columns_.size()) throw std::runtime_error("number of entries in row not equal to schema");
    try {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const Column& column = columns_[i];
            if (column.role == Column::Property) put(column.target, row_[i], entry);
            if (column.role != Column::Type) continue;
            const int kind = kindOf(row_[i]);
            const std::u16string_view number = row_[i - 1];
            const auto registered = std::find_if(column.kinds.begin(), column.kinds.end(),
                                                 [kind](const auto& k) { return k.first == kind; });
            if (registered != column.kinds.end()) {
                put(registered->second, number, entry);
                continue;
            }
            // An empty number of a kind without a property is no number at all.
            if (number.empty() && column.isNumber) continue;
            put(targetOf(column.pending + numberKindSuffix(kind)), number, entry);
        }
    } catch (...) {
        flush(entry);  // what came before the fault is in, as field by field
        throw;
    }
    flush(entry);
}

// Texts with a place wait for the rest of the row; any other goes in at
// once, after those before it.
void EntryRowReader::put(const Target& target, std::u16string_view text, DS::Entry& entry) {
    if (target.place >= 0) {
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
    entry.setTexts(*fields_, std::move(texts_));
    texts_.assign(fields_->size(), std::nullopt);
}

// One value buffer and one property name serve every column, so that a
// row costs no allocation per field.
std::u16string formatEntryRow(const DS::Entry& entry, const std::vector<std::string>& columns,
                              const NumberColumnTable& table) {
    static const std::string kNoTypeColumn;
    std::u16string row;
    row.reserve(128);
    std::u16string value;
    std::string property;
    const std::string* currentType = &kNoTypeColumn;
    int kind = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& name = columns[i];
        if (i > 0) row += u'\t';
        if (name == *currentType) {
            appendDecimal(row, kind);
            continue;
        }
        value.clear();
        if (const NumberColumn* number = findNumberColumn(table, name)) {
            currentType = &number->typeColumn;
            kind = number->kinds.empty() ? 0 : *number->kinds.begin();
            for (int candidate : number->kinds) {
                property.assign(name).append(numberKindSuffix(candidate));
                entry.getOrEmpty(property, value);
                if (!value.empty()) {
                    kind = candidate;
                    break;
                }
            }
        } else {
            entry.getOrEmpty(name, value);
        }
        appendFlattened(row, value);
    }
    row += u"\r\n";
    return row;
}

}  // namespace wlan
