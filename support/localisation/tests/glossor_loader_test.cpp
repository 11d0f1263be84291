// The translation file's header, rows and escapes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "GlossorFailure.h"
#include "GlossorFixtures.h"
#include "TranslationLoader.h"
#include "glossor/Glossor.h"

using namespace glossor;

namespace {

// Runs the loader directly on a file, without Init and its table that is loaded once a process, so
// the tests here can load many files in one process.
TranslationTable loadFile(const std::string& content, const std::string& language = "KZV_1031") {
    const auto dir = writeTranslationFile(content);
    LineReader lines(std::fopen((dir / "kalmora.utx").c_str(), "r"));
    return loadTranslations(lines, language, 0);
}

}  // namespace

TEST(TranslationHeader, LanguageColumnFollowsTheHeaderRules) {
    const struct {
        const char* header;
        const char* language;
        // Column of the texts in each row, where 0 is the key. In "\t\tKZV_1033" the first empty
        // cell belongs to the key and the second counts as 1, so English is 2. An answer of 0
        // therefore means that no column is usable.
        int column;
    } table[] = {
        {"\tKZV_1031\tKZV_1033", "KZV_1031", 1},      // the language's own column
        {"\tKZV_1031\tKZV_1033", "KZV_1036", 2},      // English stands in
        {"KZV_1031\tKZV_1033", "KZV_1031", 1},        // no leading TAB: the first cell counts
        {"\tKZV_1031\tKZV_1031", "KZV_1031", 2},      // the later of two equal cells
        {"\tKZV_10339\tKZV_1031", "KZV_1036", 1},     // only eight characters are compared
        {"\tKZV_1031\tKZV_1036", "KZV_1040", 0},      // neither
        {"\t\tKZV_1033", "KZV_1031", 2},              // only the first empty cell is skipped
        {"", "KZV_1033", 0},
        {"\tKZV_1031x\tKZV_1033", "KZV_1031", 1},
    };
    for (const auto& row : table)
        EXPECT_EQ(findLanguageColumn(row.header, row.language), row.column) << row.header << " / " << row.language;
}

TEST(TranslationRows, CellsAreReadUpToTheChosenColumn) {
    // Longer than a cell may be: 1999 characters are kept. A long chosen cell is cut to that, but
    // a long cell before the chosen one makes the row give no translation, and so does a key of
    // 2000 characters.
    const std::string longCell(2500, 'y');
    const struct {
        std::string line;
        int column;
        bool found;
        const char* key;
        std::string text;
    } table[] = {
        {"Key\tEins\tOne", 1, true, "Key", "Eins"},
        {"Key\tEins\tOne", 2, true, "Key", "One"},
        {"Key\tEins", 2, false, "", ""},              // fewer cells: no text
        {"Key", 1, false, "", ""},                    // a key alone
        {"Key\t\tOne", 1, false, "", ""},             // the chosen cell is empty
        {"\tEins", 1, false, "", ""},                 // no key
        {"", 1, false, "", ""},                       // an empty line
        {"Key\tEins\r", 1, true, "Key", "Eins"},      // a stray CR goes
        {"Key\t" + longCell, 1, true, "Key", longCell.substr(0, 1999)},
        {"Key\t" + longCell + "\tOne", 2, false, "", ""},  // a long cell before the chosen one
        {std::string(2000, 'k') + "\tEins", 1, false, "", ""},
        {"Key\tA[[TAB]]B[[ENTER]]", 1, true, "Key", "A\tB\r\n"},
    };
    for (const auto& row : table) {
        Translation t;
        // A wrong answer ends the test here, since the key and text could not be compared sensibly
        // after it. The message shows 40 characters because some rows are thousands long.
        ASSERT_EQ(readRow(row.line, row.column, t), row.found) << row.line.substr(0, 40);
        // What a refused row leaves in the output is not checked; the empty strings in those cases
        // only fill the table.
        if (!row.found) continue;
        EXPECT_EQ(t.key, row.key);
        EXPECT_EQ(t.text, row.text);
    }
}

TEST(TranslationRows, EscapesAreReplacedOnceEach) {
    EXPECT_EQ(expandEscapes("one[[TAB]]two[[ENTER]]"), "one\ttwo\r\n");
    EXPECT_EQ(expandEscapes("[[TAB]][[TAB]]"), "\t\t");
    // The match starts at the second bracket: "[" stays in front, "[[TAB]]" becomes the TAB, and
    // "TAB]]" is left over as plain text.
    EXPECT_EQ(expandEscapes("[[[TAB]]TAB]]"), "[\tTAB]]");
    // The escapes are matched with their case.
    EXPECT_EQ(expandEscapes("[[tab]]"), "[[tab]]");
}

TEST(TranslationFileLoad, RowsOfTheChosenLanguageAreLoaded) {
    const auto table = loadFile(
        "\xEF\xBB\xBFTitle line\r\n"
        "\tKZV_1031\tKZV_1033\r\n"
        "Greeting\tHallo\tHello\r\n"
        "greeting\tklein\tsmall\r\n"
        "Greeting\tServus\tHi\r\n"
        "OnlyEnglish\t\tEnglish\r\n"
        "\r\n"
        "Lines\tEins[[ENTER]]Zwei\tOne[[ENTER]]Two\r\n"
        "Umlaut\tGr\xC3\xBC\xC3\x9F" "e\tRegards");  // last line without a line end
    // Seven lines follow the header: the empty one and OnlyEnglish give nothing, and the two
    // "Greeting" rows share a key. That leaves Greeting, greeting, Lines and Umlaut.
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.at("Greeting"), "Servus") << "the last row of a key wins";
    EXPECT_EQ(table.at("greeting"), "klein");
    // English stands in only for a whole missing column, not for a single empty cell, so this key
    // is absent although its row has an English text.
    EXPECT_FALSE(table.contains("OnlyEnglish"));
    EXPECT_EQ(table.at("Lines"), "Eins\r\nZwei");
    EXPECT_EQ(table.at("Umlaut"), "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST(TranslationFileLoad, HeaderWithoutAnyUsableColumnIsRefused) {
    try {
        loadFile("title\n\tKZV_1036\nKey\tClef\n");
        FAIL() << "no column for the language and no English one";
    } catch (const GlossorFailure& failure) {
        // The code is what tells a missing language apart from other load failures.
        EXPECT_EQ(failure.code, ERROR_INIT_NO_LANGUAGE);
    }
}

TEST(TranslationFileLoad, OverlongLinesAreCutAndTheRestOfTheFileStillLoads) {
    const std::string huge = "Huge\t" + std::string(9000, 'h');
    const auto table = loadFile("t\n\tKZV_1031\n" + huge + "\nAfter\tDanach\n");
    // The line has 9005 bytes, but the text keeps only the 1999 that a cell may hold.
    EXPECT_EQ(table.at("Huge"), std::string(1999, 'h'));
    EXPECT_EQ(table.at("After"), "Danach");
    // Were the remainder of the long line taken for a row of its own, or the next line lost with
    // it, the count or the lookup of "After" would show it.
    EXPECT_EQ(table.size(), 2u);
}

TEST(TranslationFileLoad, AFileThatCannotBeReadToItsEndIsRefused) {
    // A stream whose reading fails after its first rows.
    struct Source {
        std::string data = "t\n\tKZV_1031\nOne\tEins\nTwo\tZwei\n";
        // Number of bytes already handed out; the next read starts there.
        std::size_t pos = 0;
    } source;
    cookie_io_functions_t io{};
    // The lambda captures nothing, so it converts to the plain function pointer that the C
    // interface wants; its state comes in through the cookie.
    io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
        auto* s = static_cast<Source*>(cookie);
        // Returning 0 here would mean a normal end of file. Returning -1 with errno set makes it a
        // read error, which the loader has to tell apart from the end.
        if (s->pos >= s->data.size()) {
            errno = EIO;
            return -1;
        }
        // A read may ask for more than is left, so the smaller of the two amounts is copied.
        const std::size_t n = std::min(size, s->data.size() - s->pos);
        std::memcpy(buf, s->data.data() + s->pos, n);
        s->pos += n;
        return static_cast<ssize_t>(n);
    };
    // The stream keeps a pointer to source, which is declared first and so outlives the reader.
    LineReader lines(::fopencookie(&source, "r", io));
    // All the data, with two complete rows, is delivered before the error, yet the load throws
    // instead of returning a partial table.
    EXPECT_THROW(loadTranslations(lines, "KZV_1031", 0), std::runtime_error);
}
