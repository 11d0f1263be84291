// The text conventions of the contact fields, function by function.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "comm/TextConversion.h"
#include "pcstores/DateText.h"
#include "pcstores/NotesTag.h"
#include "pcstores/NumberKind.h"

using comm::WideToUtf8;

namespace {

// The tables hold UTF-16 text, while a failure message is streamed as narrow text, so inputs pass
// through here on their way into a message. The comparisons in this file work on the UTF-16 values
// themselves.
std::string show(const std::u16string& text) { return WideToUtf8(text); }

// The lower-case prefix counts even with nothing behind it, the upper-case one needs at least one
// character after it: "ip:" gives Ip with an empty number, but "IP:" stays Intl and keeps its
// three characters as the number. One prefix is cut and no more, so "ip:ip:5" is Ip with the
// number "ip:5".
TEST(NumberKindTest, ParseTable) {
    struct Case {
        std::u16string text;
        NumberKind kind;
        // What is left once a recognised prefix is cut off. For Intl it is the whole input,
        // unchanged.
        std::u16string number;
    } cases[] = {
        {u"ip:0815", NumberKind::Ip, u"0815"},
        {u"IP:0815", NumberKind::Ip, u"0815"},
        {u"URI:sip-x", NumberKind::Uri, u"sip-x"},
        {u"uri:sip:a@b", NumberKind::Uri, u"sip:a@b"},
        {u"ip:", NumberKind::Ip, u""},
        {u"uri:", NumberKind::Uri, u""},
        {u"IP:", NumberKind::Intl, u"IP:"},
        {u"Uri:", NumberKind::Intl, u"Uri:"},
        {u"0815ip:1", NumberKind::Intl, u"0815ip:1"},
        {u"", NumberKind::Intl, u""},
        {u"+49 89 1234", NumberKind::Intl, u"+49 89 1234"},
        {u"ip:uri:5", NumberKind::Ip, u"uri:5"},
        {u"ip:ip:5", NumberKind::Ip, u"ip:5"},
        {u"1\nip:5", NumberKind::Intl, u"1\nip:5"},  // the prefix belongs to the start of the text only
    };
    for (const auto& c : cases) {
        const KindedNumber parsed = parseNumberKind(c.text);
        EXPECT_EQ(c.kind, parsed.kind) << show(c.text);
        EXPECT_EQ(c.number, parsed.number) << show(c.text);
    }
}

// Formatting writes the prefix in lower case, and an empty number depends on that: "ip:" reads
// back as Ip with an empty number, whereas "IP:" would read back as Intl.
TEST(NumberKindTest, FormatTableAndRoundTrip) {
    struct Case {
        std::u16string number;
        NumberKind kind;
        std::u16string text;
        NumberKind kindBack;  // what parsing the text gives
    } cases[] = {
        {u"0815", NumberKind::Intl, u"0815", NumberKind::Intl},
        {u"0815", NumberKind::Ip, u"ip:0815", NumberKind::Ip},
        {u"sip-x", NumberKind::Uri, u"uri:sip-x", NumberKind::Uri},
        {u"", NumberKind::Ip, u"ip:", NumberKind::Ip},
        {u"", NumberKind::Uri, u"uri:", NumberKind::Uri},
        {u"", NumberKind::Intl, u"", NumberKind::Intl},
        // An international number that itself starts with a prefix comes
        // back as that kind: the one case that does not round-trip.
        {u"IP:5", NumberKind::Intl, u"IP:5", NumberKind::Ip},
    };
    // The text of a row serves twice, as the expected result of formatting and as the input of
    // parsing, so both directions are held to the same spelling.
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, formatNumberKind(c.number, c.kind)) << show(c.number);
        const KindedNumber back = parseNumberKind(c.text);
        EXPECT_EQ(c.kindBack, back.kind) << show(c.text);
        // Where the kind changes, the number changes with it: "IP:5" written as Intl is parsed as
        // Ip with the number "5", so comparing it with the original "IP:5" would make no sense.
        if (c.kindBack == c.kind) {
            EXPECT_EQ(c.number, back.number) << show(c.text);
        }
    }
    // The value 3 is none of Intl, Ip and Uri. For such a kind the number is dropped and the text
    // is empty, rather than "5" being written as if it were an international number.
    EXPECT_EQ(u"", formatNumberKind(u"5", static_cast<NumberKind>(3)));
}

// The braces fill NotesTagValues by position, so the parameters must keep the order of its
// members. hasDial is separate from dial because a default dial can be present and empty, which
// formats as "KTL:;", while an absent one leaves its slot blank.
NotesTagValues tagValues(bool vip, std::u16string time, bool reminder, std::u16string distributors, bool hasDial,
                         std::u16string dial) {
    return {vip, std::move(time), reminder, std::move(distributors), hasDial, std::move(dial)};
}

// A tag has four slots, for VIP, time, distributors and dial, and each is ended by a semicolon
// even when it is blank, because a slot is known by its position alone. A time of 08:30 with a
// reminder and the dial 2 gives "[Q&V2:;08:30(On);;KTL:2;]". When no slot has anything to hold,
// the result is an empty text and not a tag of four semicolons.
TEST(NotesTagTest, FormatTable) {
    struct Case {
        NotesTagValues values;
        std::u16string tag;
    } cases[] = {
        {tagValues(true, u"", false, u"", false, u""), u"[Q&V2:VIP;;;;]"},
        {tagValues(false, u"08:30", true, u"", true, u"2"), u"[Q&V2:;08:30(On);;KTL:2;]"},
        {tagValues(false, u"08:30", false, u"", false, u""), u"[Q&V2:;08:30;;;]"},
        {tagValues(false, u"", true, u"", false, u""), u""},  // a reminder without a time is not kept
        {tagValues(false, u"", false, u"", false, u""), u""},
        {tagValues(false, u"", false, u"Golf,Tennis", false, u""), u"[Q&V2:;;Golf,Tennis;;]"},
        {tagValues(false, u"", false, u"", true, u""), u"[Q&V2:;;;KTL:;]"},
        {tagValues(true, u"12:00", true, u"A,B", true, u"3"), u"[Q&V2:VIP;12:00(On);A,B;KTL:3;]"},
        // Characters that would end a slot or the tag are left out.
        {tagValues(false, u"", false, u"Golf;Club]\r\n", false, u""), u"[Q&V2:;;GolfClub;;]"},
        {tagValues(false, u"9:00;]", true, u"", true, u"1;2]"), u"[Q&V2:;9:00(On);;KTL:12;]"},
        {tagValues(false, u"", false, u";]\n", false, u""), u""},
        // "(" would split the time from its reminder mark; "[" would start a tag.
        {tagValues(false, u"8:30 (Mo)", true, u"[A,B", false, u""), u"[Q&V2:;8:30 Mo)(On);A,B;;]"},
    };
    // Whether there is anything to write is decided on the values after their characters were left
    // out. The distributors ";]\n" lose all three characters, so that row expects no tag.
    for (const auto& c : cases) EXPECT_EQ(c.tag, formatNotesTag(c.values)) << show(c.tag);
}

// The new tag takes the place of the first old one and later ones are removed: "A", tag, "B", tag,
// "C" becomes "A", new tag, "BC". With no old tag the new one is appended. A tag at the very start
// is the exception: it is taken out and the new tag goes to the end, so "[Q&V2:;;x;;]x" becomes
// "x" followed by the new tag. An empty new tag simply removes the old ones.
TEST(NotesTagTest, ReplaceTable) {
    const std::u16string t = u"[Q&V2:VIP;;;;]";
    struct Case {
        std::u16string tag;
        std::u16string comment;
        std::u16string result;
    } cases[] = {
        {t, u"Hello", u"Hello" + t},
        {t, u"A[Q&V2:;;x;;]B", u"A" + t + u"B"},
        {t, u"[Q&V2:;;x;;]x", u"x" + t},
        {t, u"A[Q&V2:;;x;;]B[q&v2:;;y;;]C", u"A" + t + u"BC"},
        {t, u"", t},
        {t, u"[Q&V2:old;;;;]", t},
        {u"", u"A[Q&V2:;;x;;]B[Q&V2:;;y;;]C", u"ABC"},
        {u"", u"plain", u"plain"},
        {t, u"line 1\nline 2", u"line 1\nline 2" + t},
        // Taking the tags out joins the text around them into new ones,
        // which go too (found by fuzzing).
        {u"", u"Met. [Q&V2:VIP;08:4 [Q&V2:Vi;;A. [Q&V2:Vi,B;;]]", u"Met. [Q&V2:VIP;08:4 "},
        {u"", u"[Q&V2:x;[Q&V2:;;;;];y]", u""},
        {t, u"A[Q&V2:;;x;;]B[Q&V2:x;[Q&V2:;;;;];y]C", u"A" + t + u"BC"},
    };
    // In the row "[Q&V2:x;[Q&V2:;;;;];y]" the inner tag goes first, which leaves "[Q&V2:x;;y]".
    // That is a complete tag again, so removal has to repeat until none is found. The row
    // beginning "Met." ends with an opening that has no "]" left to close it, and that piece stays
    // as plain text.
    for (const auto& c : cases) EXPECT_EQ(c.result, replaceNotesTag(c.tag, c.comment)) << show(c.comment);
}

// The result is what stands between the opening and the closing bracket of the first complete tag,
// with the opening matched in either case. An empty result can mean no tag, an unclosed tag or a
// tag with nothing in it, and a caller cannot tell these apart.
TEST(NotesTagTest, ExtractTable) {
    struct Case {
        std::u16string comment;
        std::u16string inner;
    } cases[] = {
        {u"before [Q&V2:VIP;12:00(on);Golf,Tennis;KTL:3;] after", u"VIP;12:00(on);Golf,Tennis;KTL:3;"},
        {u"[q&v2:x;;;;][Q&V2:y;;;;]", u"x;;;;"},
        {u"no tag", u""},
        {u"[Q&V2:unclosed", u""},
        {u"[Q&V2:]", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.inner, extractNotesTag(c.comment)) << show(c.comment);
}

// Reading is not the exact mirror of writing. "VIP" and "(On)" are accepted in other cases, "KTL:"
// is not. "KTL:" with nothing after it reads as no dial at all, although formatNotesTag can write
// it. Missing slots count as blank, slots after the fourth are ignored, and a slot must be VIP as
// a whole: "VIPX" and "first\nVIP" are not.
TEST(NotesTagTest, ParseTable) {
    struct Case {
        std::u16string inner;
        NotesTagValues values;
    } cases[] = {
        {u"VIP;12:00(on);Golf,Tennis;KTL:3;", tagValues(true, u"12:00", true, u"Golf,Tennis", true, u"3")},
        {u"vip;;;;", tagValues(true, u"", false, u"", false, u"")},
        {u";;;ktl:3;", tagValues(false, u"", false, u"", false, u"")},
        {u"; 9:00 (On);;;", tagValues(false, u"9:00", true, u"", false, u"")},
        {u";10:00(x)(On);;;", tagValues(false, u"10:00", false, u"", false, u"")},
        {u";(On);;;", tagValues(false, u"On)", false, u"", false, u"")},
        {u";;;KTL:;", tagValues(false, u"", false, u"", false, u"")},
        {u"", tagValues(false, u"", false, u"", false, u"")},
        {u"VIPX", tagValues(false, u"", false, u"", false, u"")},
        {u"VIP", tagValues(true, u"", false, u"", false, u"")},
        {u"VIP;;;KTL:3;extra;more", tagValues(true, u"", false, u"", true, u"3")},
        {u"first\nVIP;;;;", tagValues(false, u"", false, u"", false, u"")},
    };
    for (const auto& c : cases) {
        // The slot "(On)" without a time reads as the time "On)" with no reminder, which is why
        // formatNotesTag must not write a reminder on its own. In "10:00(x)(On)" the first "("
        // ends the time, and what follows it is not just the mark, so the reminder is lost.
        const NotesTagValues v = parseNotesTag(c.inner);
        const std::string at = show(c.inner);
        EXPECT_EQ(c.values.vip, v.vip) << at;
        EXPECT_EQ(c.values.anniversaryTime, v.anniversaryTime) << at;
        EXPECT_EQ(c.values.reminder, v.reminder) << at;
        EXPECT_EQ(c.values.distributors, v.distributors) << at;
        EXPECT_EQ(c.values.hasDefaultDial, v.hasDefaultDial) << at;
        EXPECT_EQ(c.values.defaultDial, v.defaultDial) << at;
    }
}

// The first "(" after a time splits the slot. What follows is cut from the time even if it is not
// the On mark: "08:30(Off)" gives 08:30 and no reminder. Blanks around the time are trimmed.
TEST(NotesTagTest, SplitReminderAndTrimTables) {
    struct Reminder {
        std::u16string slot;
        std::u16string time;
        bool reminder;
    } reminders[] = {
        {u"08:30(On)", u"08:30", true}, {u"08:30(ON)", u"08:30", true}, {u" 08:30 ", u"08:30", false},
        {u"08:30(Off)", u"08:30", false}, {u"", u"", false},           {u"(On)", u"On)", false},
    };
    for (const auto& c : reminders) {
        const ReminderField field = splitReminderField(c.slot);
        EXPECT_EQ(c.time, field.time) << show(c.slot);
        EXPECT_EQ(c.reminder, field.reminder) << show(c.slot);
    }
    // The second argument is a set of characters, not a sequence: "+-" strips "-+" from the front
    // as well as "+-" from the end. Characters inside the text stay, and an empty set strips
    // nothing.
    EXPECT_EQ(u"a b", trimCharacters(u"  a b ", u" "));
    EXPECT_EQ(u"", trimCharacters(u"   ", u" "));
    EXPECT_EQ(u"x", trimCharacters(u"-+x+-", u"+-"));
    EXPECT_EQ(u" x ", trimCharacters(u" x ", u""));
}

// Whatever the slot values hold, a formatted tag replaces its predecessor
// in place: the comment never gathers remnants, however often it is saved.
TEST(NotesTagTest, SavingAgainAndAgainKeepsTheCommentStable) {
    // These values carry characters that must not reach the tag. Without them the time is "7:00",
    // the distributors are "GolfClub,Chess" and the dial is "4".
    const NotesTagValues values = tagValues(true, u"7:00\r\n", true, u"Golf;]Club,\nChess", true, u"4]");
    std::u16string comment = u"Met at the fair.";
    // The first pass appends the tag and the other four replace it. If the "]" in the distributors
    // were written, it would close the tag early, and each save would leave the rest of the old
    // tag behind as ordinary text.
    for (int i = 0; i < 5; ++i) comment = replaceNotesTag(formatNotesTag(values), comment);
    EXPECT_EQ(u"Met at the fair.[Q&V2:VIP;7:00(On);GolfClub,Chess;KTL:4;]", comment);
    const NotesTagValues back = parseNotesTag(extractNotesTag(comment));
    EXPECT_TRUE(back.vip);
    EXPECT_EQ(u"7:00", back.anniversaryTime);
    EXPECT_TRUE(back.reminder);
    EXPECT_EQ(u"GolfClub,Chess", back.distributors);
    EXPECT_EQ(u"4", back.defaultDial);
}

// A "(" in the time reads back as the time, and its reminder stays.
TEST(NotesTagTest, BracketInTheAnniversaryTimeKeepsTheReminder) {
    // Kept as it is, the slot would be "8:30 (Mo)(On)" and would read back as a shorter time
    // without a reminder. Dropping just the "(" is enough, since a ")" splits nothing.
    const auto tag = formatNotesTag(tagValues(false, u"8:30 (Mo)", true, u"", false, u""));
    const NotesTagValues back = parseNotesTag(extractNotesTag(u"x" + tag));
    EXPECT_EQ(u"8:30 Mo)", back.anniversaryTime);
    EXPECT_TRUE(back.reminder);
}

// An unclosed "[Q&V2:" left earlier in the comment stays text: the tag the
// program wrote is found and replaced whole, and saving again changes
// nothing.
TEST(NotesTagTest, UnclosedTagEarlierInTheCommentNeverMergesWithTheTag) {
    const std::u16string remnant = u"Met at the fair. [Q&V2:VIP;08:3";
    const NotesTagValues values = tagValues(true, u"", false, u"A,B", false, u"");
    std::u16string comment = remnant;
    // The first pass finds no complete tag and appends one. From then on the comment has two
    // openings and a single "]", and the later passes must pair that bracket with the second
    // opening, or the text after the fair would be swallowed.
    for (int i = 0; i < 3; ++i) comment = replaceNotesTag(formatNotesTag(values), comment);
    EXPECT_EQ(remnant + u"[Q&V2:VIP;;A,B;;]", comment);
    const NotesTagValues back = parseNotesTag(extractNotesTag(comment));
    EXPECT_TRUE(back.vip);
    EXPECT_EQ(u"", back.anniversaryTime);
    EXPECT_EQ(u"A,B", back.distributors);
    // Two openings without a closing bracket make no tag. With one, the tag starts at the opening
    // nearest before it, so the result is "b" and not "a[q&v2:b".
    EXPECT_EQ(u"", extractNotesTag(u"[Q&V2:a[Q&V2:b"));
    EXPECT_EQ(u"b", extractNotesTag(u"[Q&V2:a[q&v2:b]"));
}

// A comment of a million characters after "[Q&V2:" is searched without
// running out of stack, closed or not.
TEST(NotesTagTest, MillionCharacterCommentIsSearchedWithoutRecursion) {
    const std::u16string open = u"[Q&V2:" + std::u16string(1000000, u'x');
    EXPECT_EQ(u"", extractNotesTag(open));
    // With no closing bracket the long text is no tag, so all of it is kept and the new tag is
    // appended.
    EXPECT_EQ(open + u"[Q&V2:VIP;;;;]", replaceNotesTag(u"[Q&V2:VIP;;;;]", open));
    EXPECT_EQ(std::u16string(1000000, u'x'), extractNotesTag(open + u"]"));
    // Closed, the whole comment is one tag, and the new tag is all that remains. The new tag is
    // used as given, even with four blank slots, a form that formatNotesTag does not produce.
    EXPECT_EQ(u"[Q&V2:;;;;]", replaceNotesTag(u"[Q&V2:;;;;]", open + u"]"));
}

// The arguments run year, month, day, while the text runs day, month, year without leading zeros.
// Parsing does accept them, so "07.03.2004" reads the same as "7.3.2004".
TEST(DateTextTest, FormatAndParseTables) {
    EXPECT_EQ(u"2.1.2005", formatDate(2005, 1, 2));
    EXPECT_EQ(u"7.3.2004", formatDate(2004, 3, 7));
    EXPECT_EQ(u"31.12.9999", formatDate(9999, 12, 31));
    struct Case {
        std::u16string text;
        // Filled as year, month, day, the reverse of the text beside it.
        CalendarDate date;
    } cases[] = {
        {u"24.12.2005", {2005, 12, 24}}, {u"24.12", {0, 12, 24}},     {u"x", {0, 0, 0}},
        {u"", {0, 0, 0}},                {u".5.2004", {0, 2004, 5}},  {u" 7. +3.2004x", {2004, 3, 7}},
        {u"1.2.3.4", {3, 2, 1}},         {u"-1.13.0", {0, 13, -1}},   {u"99999999999.1.1", {1, 1, 2147483647}},
        {u"07.03.2004", {2004, 3, 7}},
    };
    for (const auto& c : cases) {
        // Parsing checks no ranges and reports no error. A part that is missing or has no digits
        // gives 0, text after the digits is ignored, and a number too large for an int stops at
        // 2147483647. Empty parts are skipped and do not hold their place, so ".5.2004" yields day
        // 5, month 2004 and year 0.
        const CalendarDate d = parseDate(c.text);
        EXPECT_EQ(c.date.year, d.year) << show(c.text);
        EXPECT_EQ(c.date.month, d.month) << show(c.text);
        EXPECT_EQ(c.date.day, d.day) << show(c.text);
    }
}

// A variant time counts days from 30.12.1899, which is 0. 1.1.1900 is therefore 2, and earlier
// dates are negative.
TEST(DateTextTest, VariantTimesBothWays) {
    struct Case {
        int year, month, day;
        double value;
    } cases[] = {
        {1899, 12, 30, 0.0}, {1900, 1, 1, 2.0}, {2004, 3, 7, 38053.0}, {4501, 1, 1, 949998.0}, {1800, 1, 1, -36522.0},
    };
    for (const auto& c : cases) {
        const auto value = dateToVariantTime(c.year, c.month, c.day);
        // The value is dereferenced next, so a missing one has to end the test here.
        ASSERT_TRUE(value.has_value()) << c.year;
        EXPECT_DOUBLE_EQ(c.value, *value);
        // The time of day is dropped; before the epoch it counts away from 0.
        const auto date = variantTimeToDate(c.value < 0 ? c.value - 0.75 : c.value + 0.75);
        // The day is the value cut toward zero: -36522.75 still belongs to -36522, which is
        // 1.1.1800. Rounding down would give the day before.
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(c.year, date->year);
        EXPECT_EQ(c.month, date->month);
        EXPECT_EQ(c.day, date->day);
    }
}

// A text that forms no calendar date gives no value at all, never a date
// that the numbers were pushed into.
TEST(DateTextTest, InvalidDatesGiveNoValue) {
    // The limits have to be checked on the full int. Cut to 16 bits, 65636 would become 100 and
    // 65537 would become 1, and both could pass for parts of a real date. The entry with year 0 is
    // what parseDate gives for "24.12", so a date without a year has no value either.
    const CalendarDate invalid[] = {{2005, 0, 1},  {2005, 13, 1},       {2005, 2, 29},     {2005, 1, 0},
                                    {2005, 4, 31}, {0, 12, 24},         {-1, 1, 1},        {65636, 1, 1},
                                    {2005, 65537, 1}, {2005, 1, 65537}, {10000, 1, 1}};
    for (const auto& d : invalid) {
        EXPECT_FALSE(dateToVariantTime(d.year, d.month, d.day).has_value()) << d.year << "-" << d.month << "-" << d.day;
    }
    for (const char16_t* text : {u"31.2.2005", u"1799.3.2004", u"1.257.2004"}) {
        // parseDate hands on the numbers as it read them, and dateToVariantTime is the one to
        // refuse them. Cut to 8 bits, the day 1799 would turn into 7 and the month 257 into 1.
        const CalendarDate fromText = parseDate(text);
        EXPECT_FALSE(dateToVariantTime(fromText.year, fromText.month, fromText.day).has_value())
            << fromText.year << "-" << fromText.month << "-" << fromText.day;
    }
    // So many days lie far beyond the year 9999, and the answer is no value instead of an
    // overflowed date.
    EXPECT_FALSE(variantTimeToDate(1e12).has_value());
}

// The compiled patterns are shared by every driver thread.
TEST(ContactFormatsTest, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the main thread makes the one expectation at the end.
    // The counter is atomic because eight threads may increment it at once.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 300; ++i) {
                if (parseNumberKind(u"IP:1").kind != NumberKind::Ip) ++failures;
                if (extractNotesTag(u"a[Q&V2:VIP;;;;]b") != u"VIP;;;;") ++failures;
                if (parseDate(u"1.2.2003").year != 2003) ++failures;
            }
        });
    }
    // The threads hold a reference to the counter, so they must have finished before it is read. A
    // std::thread destroyed while still joinable would also end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
