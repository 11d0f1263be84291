// The rules of a pane's entry list that need no window: row keys, header
// counts, the column order and sort settings as they are stored per user,
// the order of rows, and which popup entries a pane offers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

class QString;

namespace pellion::lists {

// "entrykey" followed by the entry's identifier in decimal.
std::u16string entryListKey(LONG id);
// The identifier in a row key; nullopt for a text that is not a row key.
std::optional<LONG> EntryHandleFromEntryListKey(const std::u16string& key);

// A header caption followed by " (n)".
std::u16string headerWithCount(const std::u16string& caption, long count);

// The A-flag column shows "!" for a set flag and nothing otherwise.
std::u16string aFlagCell(const std::u16string& value);

// What a stored column order asks for.
struct ColumnOrderChoice {
    enum class Kind { Apply, Natural, Default };
    Kind kind = Kind::Default;
    std::vector<int> order;  // logical column per display position (Apply)
};
// A text of column numbers separated by ",": a permutation of the columns
// is applied; a well-formed list of the wrong length keeps the natural
// order; anything else (an empty or damaged value, a repeated or unknown
// column) falls back to the view logic's default order.
ColumnOrderChoice parseColumnOrder(const std::string& text, int columnCount);
// The default order of the view logic, applied only as a permutation.
std::optional<std::vector<int>> defaultColumnOrder(const std::vector<std::u16string>& numbers, int columnCount);
std::string formatColumnOrder(const std::vector<int>& order);

enum class SortDirection { Ascending = 0, Descending = 1 };
struct SortSettings {
    bool sorted = true;
    int key = 0;
    SortDirection direction = SortDirection::Ascending;
    bool operator==(const SortSettings&) const = default;
};
// The three stored texts; a value that cannot be read falls back to its
// default, and the key is kept inside the columns.
SortSettings parseSortSettings(const std::string& sorted, const std::string& key, const std::string& order,
                               int columnCount);
struct SortTexts {
    std::string sorted, key, order;
};
SortTexts formatSortSettings(const SortSettings& settings);
// A click on a column header: the sort column toggles its direction,
// another column becomes the sort column in the same direction.
SortSettings sortClick(SortSettings current, int clickedColumn);

// Row order: as the user's language collates, without regard to letter
// case, then code points so that equal names still sort the same way every
// time.
bool rowTextLess(const std::u16string& a, const std::u16string& b);
// The same order for the texts a list's rows hold, without copying them.
bool cellTextLess(const QString& a, const QString& b);

// Enabled states of the list's popup menu.
struct PopupState {
    bool distributors = false, cut = false, copy = false, paste = false, deleteSelection = false;
    bool operator==(const PopupState&) const = default;
};
struct PopupInputs {
    int rows = 0;
    bool cutEnabled = false;           // the view logic's isCutEnabled
    bool distributorsEnabled = false;  // the view logic's AreDistributorsEnabled
    bool hasBothPCAndDevice = false;
    bool bothDevicesOK = false;
    bool clipNotEmpty = false;
    bool canPasteClip = false;  // canPasteFromDeviceType of the clipboard's source type
};
PopupState popupState(const PopupInputs& in);

// Enabled states of the host's edit entries while a pane updates them.
struct EditCommandState {
    bool cut = false, copy = false, paste = false, deleteSelection = false, distributors = false;
    bool operator==(const EditCommandState&) const = default;
};
struct EditInputs {
    bool hasDeviceTypes = false;
    bool hasFocus = false;
    bool bothDevicesOK = false;
    int rows = 0;
    bool cutEnabled = false;
    bool clipNotEmpty = false;
    bool canPasteClip = false;
};
EditCommandState editCommandState(const EditInputs& in);

}  // namespace pellion::lists
