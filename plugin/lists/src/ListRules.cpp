/*
 * Holds the rules of the entry lists as functions on plain values: row keys, column orders, sort
 * settings, text comparison and the enabling of commands. Stored texts are parsed leniently, so an
 * unreadable one gives a default or no result instead of an error. Column orders pass through
 * isPermutation before they are handed out, so a caller can index columns with them. The one state
 * kept between calls is the collator, held per thread.
 */
#include "lists/ListRules.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <QCollator>
#include <QLocale>
#include <QString>

#include "common/QtText.h"

namespace pellion::lists {
namespace {

constexpr std::u16string_view kKeyPrefix = u"entrykey";

// The order of the user's language: an accented letter beside its base
// letter, capitals with small letters. The C locale names no language; the
// Unicode default order reads right there. Made again only when the locale
// changed, since a sort compares many times.
const QCollator& rowCollator() {
    thread_local std::optional<QLocale> madeFor;
    thread_local QCollator collator;
    const QLocale locale;
    // An empty optional differs from any locale, so the first call on a thread builds the
    // collator.
    if (madeFor != locale) {
        madeFor = locale;
        collator = QCollator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return collator;
}

std::u16string decimal(long value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// The whole text must be a number: "12x", " 5", "+5" and values too large for long give nullopt,
// while "-5" is accepted. Callers that want no sign check for it themselves.
std::optional<long> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Equal size, values in range and no repeats together mean that each column occurs exactly once.
// For three columns {2,0,1} passes and {0,0,2} fails.
bool isPermutation(const std::vector<int>& order, int columnCount) {
    if (static_cast<int>(order.size()) != columnCount) return false;
    std::vector<bool> seen(static_cast<std::size_t>(columnCount), false);
    for (int column : order) {
        if (column < 0 || column >= columnCount || seen[static_cast<std::size_t>(column)]) return false;
        seen[static_cast<std::size_t>(column)] = true;
    }
    return true;
}

}  // namespace

std::u16string entryListKey(LONG id) { return std::u16string(kKeyPrefix) + decimal(id); }

// Inverse of entryListKey: "entrykey42" gives 42 and "entrykey-3" gives -3. The bare prefix or any
// trailing text gives nullopt.
std::optional<LONG> EntryHandleFromEntryListKey(const std::u16string& key) {
    if (key.size() <= kKeyPrefix.size() || key.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0) return std::nullopt;
    std::string digits;
    for (char16_t c : key.substr(kKeyPrefix.size())) {
        // Checked before narrowing, since a character such as U+0134 would otherwise be cut to
        // 0x34 and pass as the digit 4.
        if (c > 0x7F) return std::nullopt;
        digits.push_back(static_cast<char>(c));
    }
    const auto value = parseInteger(digits);
    // long has 64 bits on some platforms, so the range is checked before the value becomes a LONG.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<LONG>(*value);
}

std::u16string headerWithCount(const std::u16string& caption, long count) {
    return caption + u" (" + decimal(count) + u")";
}

std::u16string aFlagCell(const std::u16string& value) { return value == u"1" ? u"!" : u""; }

// With three columns, "2,0,1" gives Apply and "0,1" gives Natural, as its count does not fit.
// "0,0,1" and "0,x,2" leave the choice as it was constructed, as does an empty text. An unreadable
// piece is met before the count is compared, so "0,x" does not give Natural.
ColumnOrderChoice parseColumnOrder(const std::string& text, int columnCount) {
    ColumnOrderChoice choice;
    if (text.empty()) return choice;
    std::vector<int> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece(text.data() + start, (comma == std::string::npos ? text.size() : comma) - start);
        // This refuses a minus sign, which parseInteger would accept. An empty piece, as in
        // "1,,2", passes here but fails in parseInteger.
        const bool digitsOnly = std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
        const auto number = digitsOnly ? parseInteger(piece) : std::nullopt;
        // The upper limit also keeps the cast to int within range.
        if (!number || *number > 1000) return choice;
        numbers.push_back(static_cast<int>(*number));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (static_cast<int>(numbers.size()) != columnCount) {
        choice.kind = ColumnOrderChoice::Kind::Natural;
        return choice;
    }
    if (!isPermutation(numbers, columnCount)) return choice;
    choice.kind = ColumnOrderChoice::Kind::Apply;
    choice.order = std::move(numbers);
    return choice;
}

// All or nothing: one unreadable number, a repeat or a wrong count gives nullopt, never a partial
// order.
std::optional<std::vector<int>> defaultColumnOrder(const std::vector<std::u16string>& numbers, int columnCount) {
    std::vector<int> order;
    for (const auto& number : numbers) {
        std::string narrow(number.begin(), number.end());
        const auto value = parseInteger(narrow);
        if (!value || *value > 1000 || *value < 0) return std::nullopt;
        order.push_back(static_cast<int>(*value));
    }
    if (!isPermutation(order, columnCount)) return std::nullopt;
    return order;
}

std::string formatColumnOrder(const std::vector<int>& order) {
    std::string text;
    for (int column : order) text += (text.empty() ? "" : ",") + std::to_string(column);
    return text;
}

// Each setting is read on its own, so one bad text leaves only its own default in place. The list
// counts as unsorted only for "False" in any case or "0", with blanks around it ignored.
SortSettings parseSortSettings(const std::string& sorted, const std::string& key, const std::string& order,
                               int columnCount) {
    SortSettings settings;
    const QString flag = QString::fromStdString(sorted).trimmed();
    if (flag.compare("False", Qt::CaseInsensitive) == 0 || flag == "0") settings.sorted = false;
    if (const auto column = parseInteger(key)) {
        // clamp needs a lower bound no greater than the upper, so zero columns give 0 here. With
        // four columns a key of "9" becomes 3 and "-2" becomes 0.
        const long last = std::max(columnCount - 1, 0);
        settings.key = static_cast<int>(std::clamp(*column, 0L, last));
    }
    if (order == "1") settings.direction = SortDirection::Descending;
    return settings;
}

SortTexts formatSortSettings(const SortSettings& settings) {
    return {settings.sorted ? "True" : "False", std::to_string(settings.key),
            std::to_string(static_cast<int>(settings.direction))};
}

// Clicking the sorted column turns the direction round; clicking another keeps it. From column 2
// ascending, a click on 2 gives descending, and a click on 0 after that sorts column 0, still
// descending.
SortSettings sortClick(SortSettings current, int clickedColumn) {
    current.sorted = true;
    if (current.key == clickedColumn)
        current.direction =
            current.direction == SortDirection::Ascending ? SortDirection::Descending : SortDirection::Ascending;
    else
        current.key = clickedColumn;
    return current;
}

bool cellTextLess(const QString& a, const QString& b) {
    const int order = rowCollator().compare(a, b);
    // QString orders by UTF-16 code units, as std::u16string does.
    return order != 0 ? order < 0 : a < b;
}

bool rowTextLess(const std::u16string& a, const std::u16string& b) {
    return cellTextLess(views::toQString(a), views::toQString(b));
}

PopupState popupState(const PopupInputs& in) {
    PopupState state;
    state.distributors = in.distributorsEnabled && in.hasBothPCAndDevice && in.bothDevicesOK;
    state.cut = in.rows > 0 && in.cutEnabled;
    state.copy = in.rows > 0;
    state.deleteSelection = in.rows > 0 && in.cutEnabled;
    state.paste = in.canPasteClip && in.clipNotEmpty;
    return state;
}

// Unlike popupState, the editing commands here also need device types, focus and both devices to
// be OK; otherwise they keep their initial state. distributors stands outside that condition and
// depends on the devices alone.
EditCommandState editCommandState(const EditInputs& in) {
    EditCommandState state;
    if (in.hasDeviceTypes && in.hasFocus && in.bothDevicesOK) {
        state.cut = in.rows > 0 && in.cutEnabled;
        state.copy = in.rows > 0;
        state.paste = in.clipNotEmpty && in.canPasteClip;
        state.deleteSelection = in.rows > 0 && in.cutEnabled;
    }
    state.distributors = in.bothDevicesOK;
    return state;
}

}  // namespace pellion::lists
