#include "wlan/DirExRows.h"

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
std::u16string flattened(std::u16string text) {
    for (auto& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
    return text;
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

// Only the first row counts; without quotes a row is its text up to CR LF
// cut at every TAB, so it is split here directly.
void parseEntryRows(const std::u16string& text, DS::Entry& entry, const std::vector<std::string>& columns,
                    const NumberColumnTable& table) {
    if (text.empty()) return;
    const std::u16string_view row = std::u16string_view(text).substr(0, text.find(u"\r\n"));
    std::vector<std::u16string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = row.find(u'\t', start);
        fields.push_back(row.substr(start, tab == std::u16string_view::npos ? tab : tab - start));
        if (tab == std::u16string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() != columns.size()) throw std::runtime_error("number of entries in row not equal to schema");
    std::string currentType;
    std::string pendingNumber;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& name = columns[i];
        if (name != currentType) {
            pendingNumber = name;
            if (const NumberColumn* number = findNumberColumn(table, name))
                currentType = number->typeColumn;
            else
                entry.set(name, std::u16string(fields[i]));
            continue;
        }
        int kind = 0;
        if (!toInt(toAnsiString(std::u16string(fields[i])), kind))
            throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
        // An empty number of a kind without a property is no number at all.
        const NumberColumn* number = findNumberColumn(table, pendingNumber);
        if (fields[i - 1].empty() && number && number->kinds.count(kind) == 0) continue;
        entry.set(pendingNumber + numberKindSuffix(kind), std::u16string(fields[i - 1]));
    }
}

std::u16string formatEntryRow(const DS::Entry& entry, const std::vector<std::string>& columns,
                              const NumberColumnTable& table) {
    std::u16string row;
    std::string currentType;
    int kind = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& name = columns[i];
        std::u16string field;
        if (name == currentType) {
            field = Utf8ToWide(std::to_string(kind));
        } else if (const NumberColumn* number = findNumberColumn(table, name)) {
            currentType = number->typeColumn;
            kind = number->kinds.empty() ? 0 : *number->kinds.begin();
            for (int candidate : number->kinds) {
                std::u16string value;
                entry.getOrEmpty(name + numberKindSuffix(candidate), value);
                if (!value.empty()) {
                    kind = candidate;
                    field = std::move(value);
                    break;
                }
            }
        } else {
            entry.getOrEmpty(name, field);
        }
        if (i > 0) row += u'\t';
        row += flattened(std::move(field));
    }
    return row + u"\r\n";
}

}  // namespace wlan
