// The texts a WLAN handset sends in its directory-exchange messages: a
// statistic, from which the entry schema is built, and entry rows read
// against it. A NUL separates the statistic from the rows.
#include <stdexcept>

#include "FuzzInput.h"
#include "wlan/DirExRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = fuzz::wideOf(data, size);
    const auto split = text.find(u'\0');
    const std::u16string statistic = text.substr(0, split);
    const std::u16string rows = split == std::u16string::npos ? std::u16string() : text.substr(split + 1);
    DS::Schema schema;
    std::vector<std::string> columns;
    wlan::NumberColumnTable table = wlan::defaultNumberColumns();
    try {
        wlan::buildStatisticSchema(statistic, schema, columns, table);
    } catch (const std::exception&) {
        return 0;  // not a statistic: the handset's session ends there
    }
    DS::Entry entry;
    entry.initValues(schema);
    try {
        wlan::parseEntryRows(rows, entry, columns, table);
        wlan::formatEntryRow(entry, columns, table);
    } catch (const std::exception&) {
    }
    DS::Entry other;
    other.initValues(schema);
    try {
        wlan::EntryRowReader reader(columns, table);
        reader.read(rows, other);
    } catch (const std::exception&) {
    }
    return 0;
}
