/*
 * Turns the lines of a translation file into a table for one language. The header gives the number
 * of the wanted column, and each later line is split at its TABs up to that column, trimmed and
 * unescaped. Rows that give no key or no text are skipped, while a header without a usable column
 * ends the load.
 */
#include "TranslationLoader.h"

#include "GlossorFailure.h"
#include "glossor/Glossor.h"
#include "quorrel/Quorrel.h"

namespace glossor {
namespace {

constexpr std::size_t kHeaderCompared = 8;
constexpr std::size_t kMaxCell = 1999;

// The cell starting at pos; pos moves past its TAB, or to npos at the end.
std::string_view nextCell(std::string_view line, std::size_t& pos) {
    // After a trailing TAB pos equals the line's length, which yields one last empty cell.
    const std::size_t tab = line.find('\t', pos);
    const std::string_view cell = line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
    pos = tab == std::string_view::npos ? std::string_view::npos : tab + 1;
    return cell;
}

std::string_view withoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not itself searched.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

int findLanguageColumn(std::string_view header, std::string_view languageCode) {
    int language = 0, fallback = 0, number = 0;
    std::size_t pos = 0;
    bool first = true;
    while (pos != std::string_view::npos) {
        const std::string_view cell = nextCell(header, pos);
        // An empty first cell stands over the keys and is not counted: in
        // "<TAB>KZV_1033<TAB>KZV_1031" the second language is column 2. A header that starts with
        // a name gives that cell number 1.
        if (first && cell.empty()) {
            first = false;
            continue;
        }
        first = false;
        ++number;
        const std::string_view compared = cell.substr(0, kHeaderCompared);
        // When a code appears twice, the later column wins.
        if (compared == languageCode) language = number;
        if (compared == kDefaultLanguageColumn) fallback = number;
    }
    return language ? language : fallback;
}

bool readRow(std::string_view line, int column, Translation& out) {
    std::size_t pos = 0;
    const std::string_view key = nextCell(line, pos);
    if (key.size() > kMaxCell) return false;
    std::string_view text;
    for (int n = 1; n <= column; ++n) {
        if (pos == std::string_view::npos) return false;
        const std::string_view cell = nextCell(line, pos);
        if (cell.size() > kMaxCell) {
            // An overlong cell before the wanted column drops the row; in the wanted column it is
            // cut to kMaxCell bytes instead.
            if (n < column) return false;
            text = cell.substr(0, kMaxCell);
            break;
        }
        text = cell;
    }
    const std::string_view cleanKey = withoutLineEnd(key), cleanText = withoutLineEnd(text);
    if (cleanKey.empty() || cleanText.empty()) return false;
    out.key.assign(cleanKey);
    // Escapes are expanded after trimming, so a line end written as "[[ENTER]]" at the end of a
    // text is kept.
    out.text = expandEscapes(std::string(cleanText));
    return true;
}

std::string expandEscapes(std::string text) {
    // Both marks begin with "[[", so a text without it is returned unsearched for either.
    if (text.find("[[") == std::string::npos) return text;
    replaceAll(text, "[[TAB]]", "\t");
    replaceAll(text, "[[ENTER]]", "\r\n");
    return text;
}

TranslationTable loadTranslations(LineReader& lines, std::string_view languageCode, int traceComponent) {
    std::string line;
    lines.next(line);
    std::string header;
    // If the file ends before this line, the header stays empty, column 0 is found and the load
    // fails with ERROR_INIT_NO_LANGUAGE.
    lines.next(header);
    const int column = findLanguageColumn(header, languageCode);
    if (column == 0) throw GlossorFailure{ERROR_INIT_NO_LANGUAGE};

    TranslationTable table;
    Translation row;
    while (lines.next(line)) {
        if (!readRow(line, column, row)) continue;
        auto [entry, added] = table.try_emplace(row.key, row.text);
        // The last row for a key wins.
        if (!added) entry->second = row.text;
        QuorrelInfo(traceComponent, 2, "Initialize, Adding translation: \"%s\" -> \"%s\" ", entry->first.c_str(),
                    entry->second.c_str());
    }
    return table;
}

}  // namespace glossor
