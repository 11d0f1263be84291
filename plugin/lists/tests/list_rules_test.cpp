// The pane's rules that need no window: row keys, header counts, the stored
// column order and sort settings, header clicks, row order, the popup menu
// and the host's edit commands.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>

#include "lists/ListRules.h"

namespace pellion::lists {
namespace {

// A key is the fixed prefix followed by the entry's number in decimal. Negative numbers and the
// largest 32-bit value must survive the trip through text and back, because the key is what leads
// from a row to its entry.
TEST(RowKeys, KeyAndIdentifierGoBothWays) {
    EXPECT_EQ(entryListKey(17), u"entrykey17");
    EXPECT_EQ(EntryHandleFromEntryListKey(u"entrykey17"), 17);
    EXPECT_EQ(EntryHandleFromEntryListKey(entryListKey(-5)), -5);
    EXPECT_EQ(EntryHandleFromEntryListKey(entryListKey(2147483647)), 2147483647);
    // The rest of the key must be a whole number with nothing after it: a bare prefix, a trailing
    // letter and a foreign prefix are all refused. The eleven-digit number is past 2147483647 and
    // gives no handle instead of a wrapped one.
    for (const char16_t* bad : {u"entrykey", u"entrykeyx", u"entrykey1x", u"otherkey17", u"", u"entrykey99999999999"})
        EXPECT_EQ(EntryHandleFromEntryListKey(bad), std::nullopt) << "key " << std::u16string(bad).size();
}

TEST(HeaderCounts, CaptionFollowedByTheCountInParentheses) {
    EXPECT_EQ(headerWithCount(u"Last name", 3), u"Last name (3)");
    EXPECT_EQ(headerWithCount(u"A", 0), u"A (0)");
    // The mark appears for exactly "1". The text is compared whole, so "11" and " 1" leave the
    // cell empty.
    EXPECT_EQ(aFlagCell(u"1"), u"!");
    for (const char16_t* other : {u"0", u"", u"11", u" 1", u"!"}) EXPECT_EQ(aFlagCell(other), u"");
}

// Text that reads as numbers but has the wrong count gives Natural, while empty or unreadable text
// gives Default. With three columns "1,0" is Natural, but "0,0,1" is Default although its count is
// right.
TEST(ColumnOrder, OnlyAPermutationOfTheColumnsIsApplied) {
    using Kind = ColumnOrderChoice::Kind;
    struct Case {
        const char* text;
        int columns;
        Kind kind;
        // Stays empty unless the kind is Apply, so a caller must look at the kind before using the
        // order.
        std::vector<int> order;
    };
    const Case cases[] = {
        {"2,1,0", 3, Kind::Apply, {2, 1, 0}},
        {"1,0,2", 3, Kind::Apply, {1, 0, 2}},
        {"0", 1, Kind::Apply, {0}},
        {"1,0", 3, Kind::Natural, {}},          // wrong count: natural order
        {"0,1,2,3", 3, Kind::Natural, {}},      // more numbers than columns
        {"", 3, Kind::Default, {}},             // nothing stored
        {"x,y", 3, Kind::Default, {}},          // damaged
        {"1,,0", 3, Kind::Default, {}},         // an empty number
        {"1,0,", 2, Kind::Default, {}},         // a trailing comma
        {"1, 0, 2", 3, Kind::Default, {}},      // blanks
        {"0,0,1", 3, Kind::Default, {}},        // a column twice
        {"0,1,7", 3, Kind::Default, {}},        // an unknown column
        {"-1,0,1", 3, Kind::Default, {}},       // a sign
        {"99999999999999999999,0,1", 3, Kind::Default, {}},
    };
    for (const Case& c : cases) {
        const ColumnOrderChoice choice = parseColumnOrder(c.text, c.columns);
        EXPECT_EQ(choice.kind, c.kind) << c.text;
        EXPECT_EQ(choice.order, c.order) << c.text;
    }
    EXPECT_EQ(defaultColumnOrder({u"1", u"0", u"2"}, 3), (std::vector<int>{1, 0, 2}));
    // One number short, or one number twice, gives no order at all; the gap is not filled in.
    EXPECT_EQ(defaultColumnOrder({u"1", u"0"}, 3), std::nullopt);
    EXPECT_EQ(defaultColumnOrder({u"1", u"1", u"0"}, 3), std::nullopt);
    EXPECT_EQ(formatColumnOrder({1, 0, 2}), "1,0,2");
    // The order 2,0,1 differs from its own inverse 1,2,0, so a round trip that mixed up position
    // and column would show here. With 1,0,2 both readings look the same.
    EXPECT_EQ(parseColumnOrder(formatColumnOrder({2, 0, 1}), 3).order, (std::vector<int>{2, 0, 1}));
}

// The three texts are read independently: a damaged one takes its own fallback and leaves the
// other two as stored.
TEST(SortSettings, DamagedValuesFallBackAndTheKeyStaysInsideTheColumns) {
    using D = SortDirection;
    struct Case {
        const char *sorted, *key, *order;
        int columns;
        SortSettings expected;
    };
    // The key is clamped into 0 to columns - 1. With three columns 7 becomes 2 and -4 becomes 0. A
    // number too long for an int still counts as a number and ends at the last column, whereas "x"
    // goes to column 0. With no columns the result is 0, not -1.
    const Case cases[] = {
        {"True", "0", "0", 3, {true, 0, D::Ascending}},
        {"False", "2", "1", 3, {false, 2, D::Descending}},
        {"false", "1", "0", 3, {false, 1, D::Ascending}},
        {"yes", "1", "0", 3, {true, 1, D::Ascending}},   // not a Boolean: sorted
        {"True", "x", "1", 3, {true, 0, D::Descending}},  // not a number: column 0
        {"True", "7", "0", 3, {true, 2, D::Ascending}},   // beyond the columns: the last
        {"True", "-4", "0", 3, {true, 0, D::Ascending}},
        {"True", "99999999999999", "0", 3, {true, 2, D::Ascending}},
        {"True", "1", "5", 3, {true, 1, D::Ascending}},   // unknown direction
        {"True", "1", "", 3, {true, 1, D::Ascending}},
        {"True", "4", "0", 0, {true, 0, D::Ascending}},   // no columns yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSortSettings(c.sorted, c.key, c.order, c.columns), c.expected)
            << c.sorted << " " << c.key << " " << c.order;
    // Writing uses the capitalised "False" and the digit 1 for descending, which are forms that
    // parseSortSettings reads back.
    const SortTexts texts = formatSortSettings({false, 2, D::Descending});
    EXPECT_EQ(texts.sorted, "False");
    EXPECT_EQ(texts.key, "2");
    EXPECT_EQ(texts.order, "1");
}

TEST(SortClicks, TheSortColumnTogglesAnotherColumnKeepsTheDirection) {
    SortSettings s{false, 0, SortDirection::Ascending};
    // The first click on the current sort column both turns sorting on and flips the direction, so
    // an unsorted list with a stored ascending order starts out descending.
    s = sortClick(s, 0);
    EXPECT_EQ(s, (SortSettings{true, 0, SortDirection::Descending}));
    s = sortClick(s, 0);
    EXPECT_EQ(s, (SortSettings{true, 0, SortDirection::Ascending}));
    // The inner click flips column 0 from ascending to descending; the outer one moves to column 2
    // and carries descending along.
    s = sortClick(sortClick(s, 0), 2);
    EXPECT_EQ(s, (SortSettings{true, 2, SortDirection::Descending}));
}

TEST(RowOrder, LettersCompareWithoutRegardToCase) {
    std::vector<std::u16string> names{u"beta", u"Alpha", u"alpha", u"Zulu", u"charlie", u"Bravo", u"Émile", u"émile"};
    // std::sort does not keep equal elements in place, so the fixed result for "Alpha" and "alpha"
    // needs a comparison that orders two names differing only in case.
    std::sort(names.begin(), names.end(), rowTextLess);
    const std::vector<std::u16string> expected{u"Alpha", u"alpha", u"beta", u"Bravo", u"charlie", u"Émile", u"émile", u"Zulu"};
    EXPECT_EQ(names, expected);
    // std::sort requires that no element is less than itself; a comparison that answered true for
    // equal texts would make its behaviour undefined.
    EXPECT_FALSE(rowTextLess(u"a", u"a"));
}

// Restores the process's default locale when a test changed it.
class DefaultLocale {
public:
    // The member initialiser of saved_ runs before this body, so it holds the previous default
    // when setDefault replaces it.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }
    // A copy would restore the default a second time, at the end of its own life.
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale saved_ = QLocale();
};

// rowTextLess is given no locale, so the default QLocale set for each case is what has to change
// the order. Ö sorts among the O names in German, before Paulsen, but after Zander in Swedish.
TEST(RowOrder, NamesSortAsTheUsersLanguageReadsThem) {
    const struct {
        const char* locale;
        std::vector<std::u16string> names;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"C", {u"Zoe", u"Élodie", u"berg", u"Çelik"}, {u"berg", u"Çelik", u"Élodie", u"Zoe"}},
        {"en_GB", {u"Zoe", u"Élodie", u"berg", u"Çelik", u"Lund"}, {u"berg", u"Çelik", u"Élodie", u"Lund", u"Zoe"}},
        {"de_DE", {u"Zander", u"Öztürk", u"Olsen", u"Paulsen"}, {u"Olsen", u"Öztürk", u"Paulsen", u"Zander"}},
        // Swedish puts its own letters after Z.
        {"sv_SE", {u"Zander", u"Öberg", u"Olsen", u"Åkesson"}, {u"Olsen", u"Zander", u"Åkesson", u"Öberg"}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so the former default is back before the next case starts.
        DefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        auto names = c.names;
        std::sort(names.begin(), names.end(), rowTextLess);
        EXPECT_EQ(names, c.expected) << c.locale;
    }
}

// In these cases the second and fifth results need both rows and the cut input, and the third
// needs rows alone. The fourth needs a filled clipboard that may also be pasted here: either input
// alone leaves it off. The first needs both PC and device present and both OK.
TEST(PopupMenu, EnabledEntriesPerPaneAndState) {
    struct Case {
        const char* what;
        PopupInputs in;
        PopupState expected;
    };
    // rows, cut, distributors, both PC and device, both OK, clip filled, can paste clip
    const Case cases[] = {
        {"empty handset list, PC entries on the clipboard", {0, true, true, true, true, true, true},
         {true, false, false, true, false}},
        {"empty handset list, clipboard empty", {0, true, true, true, true, false, true},
         {true, false, false, false, false}},
        {"filled handset list, handset entries on the clipboard", {3, true, true, true, true, true, false},
         {true, true, true, false, true}},
        {"filled PC list, handset entries on the clipboard", {3, false, true, true, true, true, true},
         {true, false, true, true, false}},
        {"one pane without a device", {3, false, true, true, false, false, false},
         {false, false, true, false, false}},
        {"no PC store and handset", {3, true, true, false, true, false, false},
         {false, true, true, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(popupState(c.in), c.expected) << c.what;
}

// The first four results need device types, focus and both sides OK together; losing one of them
// turns all four off. The fifth follows "both OK" alone, so it stays on without focus. An empty
// list still allows the third, which depends on the clipboard inputs and not on rows.
TEST(EditCommands, FocusDevicesAndRowsDecide) {
    struct Case {
        const char* what;
        EditInputs in;
        EditCommandState expected;
    };
    // types, focus, both OK, rows, cut, clip filled, can paste clip
    const Case cases[] = {
        {"handset pane with focus and rows", {true, true, true, 2, true, false, false}, {true, true, false, true, true}},
        {"PC pane after a handset copy", {true, true, true, 2, false, true, true}, {false, true, true, false, true}},
        {"handset pane after a handset copy", {true, true, true, 2, true, true, false}, {true, true, false, true, true}},
        {"no focus", {true, false, true, 2, true, true, true}, {false, false, false, false, true}},
        {"empty list", {true, true, true, 0, true, true, true}, {false, false, true, false, true}},
        {"a pane without a device", {true, true, false, 2, true, true, true}, {false, false, false, false, false}},
        {"no device types", {false, true, true, 2, true, true, true}, {false, false, false, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(editCommandState(c.in), c.expected) << c.what;
}

}  // namespace
}  // namespace pellion::lists
