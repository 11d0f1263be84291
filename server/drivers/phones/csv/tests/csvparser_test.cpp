/*
 * Checks that the CSV parser turns text into rows, reports faults with a position and writes rows
 * back as text. Two tables of cases each feed one text to a fresh comma reader; the single tests
 * build narrow or wide parsers where delimiters, quotes, edges or the row-end mode matter. A
 * parser keeps its rows between calls: parse and addRow append, write emits what is held and clear
 * drops it. Messages are compared letter by letter, so even their spelling is fixed here.
 */
#include <gtest/gtest.h>

#include "csv/CSVparser.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The transfer-file reader: "," / LF then CR LF / double quote / no edges.
NarrowCSVparser ktlReader(std::int32_t fieldCount = 0, CSVrowEndMode mode = AcceptFinalRowDelimiter) {
    using List = NarrowCSVparser::List;
    // A field count of 0 takes rows of any width, as QuotedCrLf needs with two fields and then
    // one; with 2, a row of one field fails.
    return NarrowCSVparser(List{","}, List{"\n", "\r\n"}, List{"\""}, List{}, fieldCount, mode);
}

Rows rowsOf(const NarrowCSVparser& parser) {
    Rows rows;
    for (std::size_t i = 0; i < parser.rowCount(); ++i) rows.push_back(parser.getRow(i));
    return rows;
}

struct ReadCase {
    const char* name;
    std::string input;
    Rows expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase; otherwise a failure shows the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CsvRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, GivesTheRows) {
    auto parser = ktlReader();
    parser.parse(GetParam().input);
    EXPECT_EQ(rowsOf(parser), GetParam().expected);
}

// Empty input is still one row with one empty field, and an unclosed quote ends with the input.
// The names become part of the test names, so they must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRead,
    testing::Values(ReadCase{"EmptyMiddle", "a,,b", {{"a", "", "b"}}},
                    ReadCase{"TrailingComma", "a,", {{"a", ""}}},
                    ReadCase{"Empty", "", {{""}}},
                    ReadCase{"QuotedComma", "\"a,b\"", {{"a,b"}}},
                    ReadCase{"DoubledQuote", "\"a\"\"b\"", {{"a\"b"}}},
                    ReadCase{"EmptyQuoted", "\"\",x", {{"", "x"}}},
                    ReadCase{"UnclosedQuote", "\"abc", {{"abc"}}},
                    ReadCase{"QuotedCrLf", "\"a\r\nb\",c\r\nd", {{"a\r\nb", "c"}, {"d"}}},
                    ReadCase{"TwoRowDelimiters", "a\nb\r\nc", {{"a"}, {"b"}, {"c"}}},
                    // A lone CR is an ordinary character, wherever it stands.
                    ReadCase{"LoneCrAtEnd", "a,b\r", {{"a", "b\r"}}},
                    ReadCase{"LoneCrInField", "a\rb,c", {{"a\rb", "c"}}},
                    ReadCase{"CrBeforeCrLf", "a\r\r\nb", {{"a\r"}, {"b"}}}),
    [](const auto& test) { return test.param.name; });

TEST(CsvRead, LoneLfIsOrdinaryWithCrLfDelimiter) {
    WideCSVparser parser(u"\t", u"\r\n", u"", u"", 0, AcceptFinalRowDelimiter);
    parser.parse(u"a\nb\tc\r\n");
    ASSERT_EQ(parser.rowCount(), 1u);
    EXPECT_EQ(parser.getRow(0), (std::vector<std::u16string>{u"a\nb", u"c"}));
}

// Delimiters and quotes beyond ASCII, below and above the 8-bit range, and
// their first characters standing alone inside a field.
TEST(CsvRead, DelimitersBeyondAscii) {
    WideCSVparser parser(WideCSVparser::List{u"\u00a7"}, WideCSVparser::List{u"\u2028\u2029"},
                         WideCSVparser::List{u"\u00bb"}, WideCSVparser::List{}, 0, AcceptFinalRowDelimiter);
    // U+2028 after a is not followed by U+2029, so it is text. In the quoted field the section
    // sign is text too, the first two closing marks give one and the third ends the field. The
    // U+2029 in the second row comes before U+2028, so it is text as well.
    parser.parse(u"a\u2028b\u00a7\u00bbc\u00a7\u00bb\u00bb\u00bb\u2028\u2029\u00fc\u00a7\u2029\u2028\u2029");
    ASSERT_EQ(parser.rowCount(), 2u);
    EXPECT_EQ(parser.getRow(0), (std::vector<std::u16string>{u"a\u2028b", u"c\u00a7\u00bb"}));
    EXPECT_EQ(parser.getRow(1), (std::vector<std::u16string>{u"\u00fc", u"\u2029"}));
}

TEST(CsvRead, FinalRowDelimiterByMode) {
    // The first two modes take the delimiter in "x\r\n" as a separator with an empty row after it;
    // the third takes it as the end of row x.
    const std::pair<CSVrowEndMode, std::size_t> cases[] = {
        {WriteFinalRowDelimiter, 2}, {NoFinalRowDelimiter, 2}, {AcceptFinalRowDelimiter, 1}};
    for (auto [mode, rows] : cases) {
        NarrowCSVparser parser(",", "\r\n", "\"", "", 0, mode);
        parser.parse("x\r\n");
        // ASSERT stops here on a wrong count, since getRow(1) would throw if the row were missing.
        ASSERT_EQ(parser.rowCount(), rows) << "mode " << mode;
        if (rows == 2) {
            EXPECT_EQ(parser.getRow(1), std::vector<std::string>{""});
        }
    }
}

// A caller reading line by line into one parser must call clear before each parse, as
// DownloadCommand does, or row 0 stays the first line.
TEST(CsvRead, RowsAccumulateOverParses) {
    auto parser = ktlReader();
    parser.parse("a");
    parser.parse("b");
    EXPECT_EQ(rowsOf(parser), (Rows{{"a"}, {"b"}}));
}

struct ErrorCase {
    const char* name;
    std::string input;
    std::int32_t fieldCount;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CsvError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CsvError, FailsWithPositionedMessage) {
    auto parser = ktlReader(GetParam().fieldCount);
    try {
        parser.parse(GetParam().input);
        FAIL() << "no exception";
    } catch (const CSVparserException& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// The position is a zero-based offset: in "a"b the b stands at 3, in ab"c the quote at 2. A short
// last row is noticed at the end of the input, so "a,b\nc" gives its length, 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvError,
    testing::Values(
        ErrorCase{"FieldCountOnEmpty", "", 3, "CSV Parsing error at(0): Number of readed fields is not correct."},
        ErrorCase{"LetterAfterQuote", "\"a\"b", 0,
                  "CSV Parsing error at(3): After escape character only escape character is allowed."},
        ErrorCase{"QuoteAfterText", "ab\"c", 0, "CSV Parsing error at(2): Quotation marks must embrance whole field."},
        ErrorCase{"SecondRowShort", "a,b\nc", 2, "CSV Parsing error at(5): Number of readed fields is not correct."}),
    [](const auto& test) { return test.param.name; });

// A throw does not undo the rows already finished, so a caller that catches it must not take the
// held rows for the whole text.
TEST(CsvError, RowsBeforeTheErrorStay) {
    auto parser = ktlReader(2);
    EXPECT_THROW(parser.parse("a,b\nc"), CSVparserException);
    EXPECT_EQ(rowsOf(parser), (Rows{{"a", "b"}}));
}

TEST(CsvConfig, ErrorsOfConfigurationAndAccess) {
    auto expectMessage = [](auto action, const std::string& message) {
        try {
            action();
            // ADD_FAILURE lets the function go on, so the later checks still run.
            ADD_FAILURE() << "no exception for " << message;
        } catch (const CSVparserException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    };
    using List = NarrowCSVparser::List;
    expectMessage([] { NarrowCSVparser(List{}, List{"\n"}, List{}, List{}, 0, AcceptFinalRowDelimiter); },
                  "At least one field delimeter is needed");
    expectMessage([] { NarrowCSVparser(List{","}, List{}, List{}, List{}, 0, AcceptFinalRowDelimiter); },
                  "At least one row delimeter is needed");
    expectMessage([] { ktlReader().getRow(0); }, "getRow - Index out of bound");
    expectMessage([] { ktlReader(2).addRow({"a"}); }, "addRow - Bad number of fields");
    auto any = ktlReader(0);
    any.addRow({"a"});
    EXPECT_EQ(any.rowCount(), 1u);
}

TEST(CsvWrite, QuotesWhatNeedsIt) {
    for (auto [mode, tail] : {std::pair{WriteFinalRowDelimiter, "\r\n"}, std::pair{NoFinalRowDelimiter, ""}}) {
        NarrowCSVparser writer(",", "\r\n", "\"", "", 3, mode);
        // Only the field holding a quote is wrapped, and its quote is doubled: b"c becomes "b""c".
        writer.addRow({"a", "b\"c", "d"});
        std::string out;
        writer.write(out);
        EXPECT_EQ(out, std::string("a,\"b\"\"c\",d") + tail);
    }
}

TEST(CsvWrite, EmptyQuoteLeavesFieldsAlone) {
    WideCSVparser writer(u"\t", u"\r\n", u"", u"", 0, WriteFinalRowDelimiter);
    writer.addRow({u"a\tb", u"c"});
    // The x put in beforehand shows that write appends to the caller's string and does not replace
    // it.
    std::u16string out = u"x";
    writer.write(out);
    EXPECT_EQ(out, u"xa\tb\tc\r\n");
}

// A blank is an edge character here, so a field beginning or ending with one is quoted though it
// holds no delimiter; b stays bare.
TEST(CsvWrite, EdgeCharactersForceQuotes) {
    NarrowCSVparser writer(",", "\r\n", "\"", " ", 0, NoFinalRowDelimiter);
    writer.addRow({" a", "b", "c "});
    std::string out;
    writer.write(out);
    EXPECT_EQ(out, "\" a\",b,\"c \"");
}

// A writer of many rows writes each without holding it; the text is that of
// the same row held alone and written.
TEST(CsvWrite, OneRowWrittenUnheldIsTheRowHeldAndWritten) {
    const Rows rows = {{"a", "b\"c", "d"}, {"", "", ""}, {" edge", "with,comma", "line\r\nbreak"}};
    for (const CSVrowEndMode mode : {WriteFinalRowDelimiter, NoFinalRowDelimiter, AcceptFinalRowDelimiter}) {
        for (const char* edge : {"", " "}) {
            NarrowCSVparser writer(",", "\r\n", "\"", edge, 3, mode);
            for (const auto& row : rows) {
                // write emits all held rows, so without this the second comparison would hold two
                // rows against one.
                writer.clear();
                writer.addRow(row);
                std::string held = "x", unheld = "x";
                writer.write(held);
                writer.writeRow(row, unheld);
                EXPECT_EQ(unheld, held) << "mode " << mode << ", edge '" << edge << "'";
            }
            std::string out;
            // writeRow checks the width as addRow does: one field against three throws.
            EXPECT_THROW(writer.writeRow({"a"}, out), CSVparserException);
        }
    }
}

TEST(CsvRoundTrip, FieldsComeBackUnchanged) {
    const Rows rows = {{"plain", "with,comma", "with \"quote\"", ""},
                       {"line\r\nbreak", "lone\rcr", "lone\nlf", "\"\""},
                       {"trailing cr\r", "", "x", "end"}};
    // This writer ends rows with CR LF only, but the reader also ends them at a lone LF, so
    // "lone\nlf" comes back whole only if it was written in quotes. The field of two quotes goes
    // out as six: each doubled, plus the pair around them.
    NarrowCSVparser writer(",", "\r\n", "\"", "", 4, WriteFinalRowDelimiter);
    for (const auto& row : rows) writer.addRow(row);
    std::string text;
    writer.write(text);
    auto reader = ktlReader(4);
    reader.parse(text);
    EXPECT_EQ(rowsOf(reader), rows);
}

TEST(CsvRoundTrip, WideTabRows) {
    WideCSVparser writer(u"\t", u"\r\n", u"", u"", 0, WriteFinalRowDelimiter);
    writer.addRow({u"Anna", u"0301234", u"1", u"\u00e4\u00f6"});
    std::u16string text;
    writer.write(text);
    // The reader's mode differs from the writer's on purpose: with WriteFinalRowDelimiter the
    // closing CR LF would read as a second, empty row.
    WideCSVparser reader(u"\t", u"\r\n", u"", u"", 0, AcceptFinalRowDelimiter);
    reader.parse(text);
    ASSERT_EQ(reader.rowCount(), 1u);
    EXPECT_EQ(reader.getRow(0), (std::vector<std::u16string>{u"Anna", u"0301234", u"1", u"\u00e4\u00f6"}));
}

}  // namespace
