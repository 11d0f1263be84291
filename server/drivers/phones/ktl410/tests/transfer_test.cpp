// Downloads and uploads of the transfer file, over real files.
#include <gtest/gtest.h>

#include "KtlFixture.h"
#include "ktl410/TransferCsv.h"

namespace ktltest {
namespace {

using namespace std::string_literals;

// Builds a row of 13 fields, which takes 12 commas: two are written here and ten come with rest,
// whose text starts at the third field. In ",,,,,,,,1,," the 1 has eight commas before it in rest,
// ten in the row, and so lands in the eleventh column, DefaultDial. Nothing is quoted, so the
// values must not need it.
std::string dataRow(const std::string& last, const std::string& first, const std::string& rest = ",,,,,,,,,,") {
    return last + "," + first + "," + rest + "\r\n";
}

std::u16string wide(int number) {
    const std::string text = std::to_string(number);
    // Copying byte by byte is enough, as digits and a minus sign are ASCII.
    return std::u16string(text.begin(), text.end());
}

// An entry's values as the file would hold them, with its "Index".
Values values(std::u16string last, std::u16string first, std::u16string index) {
    Values result{{"Index", std::move(index)}};
    // An empty argument leaves the key out, because a download keeps an empty field null. An entry
    // whose name is set but empty cannot be built this way.
    if (!last.empty()) result["Last Name"] = std::move(last);
    if (!first.empty()) result["First Name"] = std::move(first);
    return result;
}

// All cases share one phone and one store, so each also shows that a download does not suffer from
// the one before it, failed or not.
TEST_F(KtlTransfer, DownloadCases) {
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
        std::vector<Values> entries;
    };
    // The limit of 650 counts the commas and the line end: 636 letters, 12 commas and CR LF make
    // exactly 650 and pass, and one more letter fails.
    const std::string longLine = "x"s + std::string(636, 'y') + ",,,,,,,,,,,,\r\n";  // 651 bytes
    ASSERT_EQ(651u, longLine.size());
    const std::string fullLine = std::string(636, 'y') + ",,,,,,,,,,,,\r\n";  // 650 bytes
    // An empty file has a code of its own, 1415, while wrong contents give 1000. The title row
    // must have 13 fields but may hold other texts, as the row of single letters shows. A blank
    // line is not skipped but fails, and a quote may not appear inside a field that did not start
    // with one.
    const std::vector<Case> cases = {
        {"empty file", "", failed(1415), {}},
        {"title row of 12", "a,b,c,d,e,f,g,h,i,j,k,l\r\n", failed(1000), {}},
        {"title row of 14", "a,b,c,d,e,f,g,h,i,j,k,l,m,n\r\n", failed(1000), {}},
        {"title row only", kTitles, finished(), {}},
        {"title row only without CR LF", kTitles.substr(0, kTitles.size() - 2), finished(), {}},
        {"rows with CR LF",
         kTitles + dataRow("Meier", "Jan") + dataRow("", "Eva"),
         finished(),
         {values(u"Meier", u"Jan", u"1"), values(u"", u"Eva", u"2")}},
        {"rows with LF only and no end",
         "a,b,c,d,e,f,g,h,i,j,k,l,m\nMeier,Jan,,,,,,,,,,,\n,Eva,,,,,,,,,,,",
         finished(),
         {values(u"Meier", u"Jan", u"1"), values(u"", u"Eva", u"2")}},
        {"quoted comma and quote",
         kTitles + "\"Meier, Jan\",\"say \"\"hi\"\"\",,,,,,,,,,,\r\n",
         finished(),
         {values(u"Meier, Jan", u"say \"hi\"", u"1")}},
        {"line over 650 bytes", kTitles + longLine, failed(1000), {}},
        {"line of 650 bytes", kTitles + fullLine, finished(), {values(std::u16string(636, u'y'), u"", u"1")}},
        {"row of 12 fields", kTitles + "a,b,c,d,e,f,g,h,i,j,k,l\r\n", failed(1000), {}},
        {"empty line", kTitles + "\r\n", failed(1000), {}},
        {"quote in the middle", kTitles + "a\"b\",,,,,,,,,,,,\r\n", failed(1000), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file_, c.bytes);
        // This entry must be gone after a successful download. Without it, the title-only cases
        // would pass even if the store were never emptied.
        phone_.add({{"Last Name", u"Left over"}});
        EXPECT_EQ(c.outcome, phone_.download());
        // The store is compared only after success, since a failed download can leave the rows it
        // read before the error.
        if (c.outcome == finished()) {
            EXPECT_EQ(c.entries, phone_.entries());
            // A download that succeeds leaves every entry Unchanged.
            std::vector<int> changed;
            phone_.data().idents(changed, DS::New | DS::Modified);
            EXPECT_TRUE(changed.empty());
        }
        // Checked for the failing cases as well: a download never changes the file.
        EXPECT_EQ(c.bytes, readBytes(file_));
    }
}

TEST_F(KtlTransfer, DownloadFillsEveryColumnAndKeepsEmptyFieldsNull) {
    // The values of the first row all differ, so two swapped columns would show. "Index" is not in
    // the file but is the row's number, counted from 1 after the title row.
    writeBytes(file_, kTitles + "L,F,B,B2,M,P,A,A2,C,Pos,3,1,0\r\n" + ",Only,,,,,,,,,,,\r\n" +
                          "M\xC3\xBCller,,,,,,,,,,,,\r\n");
    ASSERT_EQ(finished(), phone_.download());
    const std::vector<Values> expected = {
        {{"Last Name", u"L"}, {"First Name", u"F"}, {"Business", u"B"}, {"Business2", u"B2"}, {"Mobile", u"M"},
         {"Private", u"P"}, {"Address", u"A"}, {"Address2", u"A2"}, {"Company", u"C"}, {"Position", u"Pos"},
         {"DefaultDial", u"3"}, {"VoiceDial", u"1"}, {"ArchiveFlag", u"0"}, {"Index", u"1"}},
        {{"First Name", u"Only"}, {"Index", u"2"}},
        {{"Last Name", u"Müller"}, {"Index", u"3"}},
    };
    EXPECT_EQ(expected, phone_.entries());
}

// A missing file is no error: the download finishes, leaves the store alone and still counts as
// the whole download that an upload requires.
TEST_F(KtlTransfer, MissingFileLeavesTheStoreAndAnUploadMakesIt) {
    phone_.add({{"Last Name", u"Kept"}});
    EXPECT_EQ(finished(), phone_.download());
    ASSERT_EQ(1u, phone_.entries().size());
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(finished(), phone_.upload());
    // DefaultDial was never set, so the upload writes 1 for it. The other unset values become
    // empty fields.
    EXPECT_EQ(kTitles + dataRow("Kept", "", ",,,,,,,,1,,"), readBytes(file_));
    EXPECT_EQ(0, leftovers(file_));
}

TEST(KtlTransferFolder, UploadIntoAMissingFolderFailsWith1410) {
    const auto file = testsupport::freshDir("gone") / "no-such-folder" / "phonebook.csv";
    KtlPhone phone;
    phone.openWith(file);
    // The missing folder looks like a missing file here, so the download finishes and the upload
    // gets past its 1420 check. It fails only when it has to write, and it does not create the
    // folder.
    EXPECT_EQ(finished(), phone.download());
    phone.add({{"Last Name", u"Nowhere"}});
    EXPECT_EQ(failed(1410), phone.upload());
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

TEST_F(KtlTransfer, DirectoryAtThePathFailsWith1414) {
    // Something exists at the path but cannot be read as a file, which is an error, unlike a path
    // with nothing there.
    std::filesystem::create_directory(file_);
    EXPECT_EQ(failed(1414), phone_.download());
}

// The file the phone would read back, byte for byte.
TEST_F(KtlTransfer, GoldenFile) {
    // The entries are added out of file order on purpose. Those with an index come first, 3 before
    // 7, then Zimmer and the alphabet entry in the order they were added.
    phone_.add({{"Last Name", u"Zimmer"}, {"First Name", u"Ute"}, {"Mobile", u"+49 171 1234567"}});
    phone_.add({{"Last Name", u"Abel, Dr."}, {"Company", u"Say \"Hi\" GmbH"}, {"DefaultDial", u"2"},
                {"VoiceDial", u"1"}, {"ArchiveFlag", u"0"}, {"Index", u"7"}});
    phone_.add({{"First Name", u"Line\r\nBreak"}, {"Address", u"Straße 1"}, {"Index", u"3"}});
    // 30 letters, cut after the 25th, so the file ends this name at Y.
    phone_.add({{"Last Name", u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"}, {"Business", u""}});
    ASSERT_EQ(finished(), phone_.download());  // no file yet: the store stays
    ASSERT_EQ(finished(), phone_.upload());
    // The literal is split after \x9F because the e that follows is a hex digit and would be taken
    // into the escape.
    const std::string golden =
        "Last Name:,First Name:,Business:,Business2:,Mobile:,Private:,Address:,Address2:,Company:,Position:,"
        "DefaultDial(1-4),VoiceDial(0=No 1=Yes),ArchiveFlag\r\n"
        ",LineBreak,,,,,Stra\xC3\x9F" "e 1,,,,1,,\r\n"
        "\"Abel, Dr.\",,,,,,,,\"Say \"\"Hi\"\" GmbH\",,2,1,0\r\n"
        "Zimmer,Ute,,,+49 171 1234567,,,,,,1,,\r\n"
        "ABCDEFGHIJKLMNOPQRSTUVWXY,,,,,,,,,,1,,\r\n";
    EXPECT_EQ(golden, readBytes(file_));

    // Read back: the quoted values come back as they were; "Index" is now
    // the row.
    ASSERT_EQ(finished(), phone_.download());
    const auto entries = phone_.entries();
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(u"Abel, Dr.", entries[1].at("Last Name"));
    EXPECT_EQ(u"Say \"Hi\" GmbH", entries[1].at("Company"));
    // It was uploaded with index 7 and is the second row of the file.
    EXPECT_EQ(u"2", entries[1].at("Index"));
    // The 1 that the upload filled in for a null is now a real value of the entry.
    EXPECT_EQ(u"1", entries[0].at("DefaultDial"));
    ASSERT_EQ(finished(), phone_.upload());
    // A second round gives the same bytes: cutting, cleaning and defaults change nothing that has
    // already been through them.
    EXPECT_EQ(golden, readBytes(file_));
}

// Every row is the one the CSV writer makes of the values as the file holds
// them: quoted where a value needs it, at any length up to the cut and with
// quotes and commas anywhere in it.
TEST_F(KtlTransfer, RowsAreThoseOfTheCsvWriter) {
    // The texts put quotes, commas, line ends, NULs and multi-byte characters at different
    // positions, before, at and after the cut of 25 bytes. Those with a NUL need their length
    // given, or the string would end at it.
    const std::vector<std::u16string> texts = {
        u"", u"a", u"abc", u"abcd", u"abcdefg", u"abcdefgh", u"abcdefghijklmnop", u"ABCDEFGHIJKLMNOPQRSTUVWXY",
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u",", u"\"", u"a,b", u"ab\"cd\"", u"1234567,", u"12345678\"",
        u"abcdefghijklmnopqrstuvwx,", std::u16string(25, u'"'), std::u16string(30, u','), u"Stra\u00dfe, 1",
        u"\u20ac\"\u20ac", u"Line\r\nBreak, too", std::u16string(u"ab\0,cd", 6), u"A\xD800,B",
        u"abcdefghij\u00e4", u"abcdefghi\r\njk", std::u16string(u"abcdefghij\0kl", 13), u"abcdefghijklmnopq,st\u20ac",
        u"abcdefghijklmnopqrstuvwxy\r\nz", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00e4", u"abcdefghijklmnopqrstuvw\"xyz",
        u"ab,", u"abcde", u"abcd\"f", u"a\u00e4", u"abcde\u00e4", u"ab\r", u"abcde\nf", std::u16string(u"abcd\0f", 6),
        std::u16string(u"a\0", 2)};
    const ktl::KTLColumns columns = ktl::defaultColumns();
    const NarrowCSVparser writer = ktl::transferRowWriter(static_cast<std::int32_t>(columns.size()));
    std::string expected = kTitles;
    ASSERT_EQ(finished(), phone_.download());
    // One entry for each text. As e moves on, every text passes through every column, and without
    // an index the rows stay in the order of adding.
    for (std::size_t e = 0; e < texts.size(); ++e) {
        Values values;
        NarrowCSVparser::Row row;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // Each column gets a different text of the list.
            const std::u16string& text = texts[(e + 3 * k) % texts.size()];
            values[columns[k].first] = text;
            // False is right even for DefaultDial, because the default replaces only a null and
            // every value here is set.
            row.push_back(ktl::transferValue(text, false));
        }
        phone_.add(values);
        writer.writeRow(row, expected);
    }
    ASSERT_EQ(finished(), phone_.upload());
    EXPECT_EQ(expected, readBytes(file_));
}

TEST_F(KtlTransfer, CustomTitlesAreWrittenBack) {
    const std::string titles = "Name,Vorname,Gesch,G2,Handy,Privat,Adr,Adr2,Firma,Pos,Wahl,Sprache,Archiv\r\n";
    writeBytes(file_, titles + dataRow("Meier", "Jan"));
    ASSERT_EQ(finished(), phone_.download());
    phone_.add({{"Last Name", u"Neu"}});
    // The title row has to come from the last download. Writing the standard titles here would
    // overwrite the user's own.
    ASSERT_EQ(finished(), phone_.upload());
    EXPECT_EQ(titles + dataRow("Meier", "Jan", ",,,,,,,,1,,") + dataRow("Neu", "", ",,,,,,,,1,,"),
              readBytes(file_));
}

// The last title opens a quote and never closes it: read with the text so
// far, line end included. Written back, the file must still read.
TEST_F(KtlTransfer, ATitleThatTookTheLineEndIsWrittenOnOneLine) {
    const std::string titles = "Name,Vorname,Gesch,G2,Handy,Privat,Adr,Adr2,Firma,Pos,Wahl,Sprache,";
    writeBytes(file_, titles + "\"Archiv\r\n" + dataRow("Meier", "Jan"));
    ASSERT_EQ(finished(), phone_.download());
    ASSERT_EQ(finished(), phone_.upload());
    // Both the opening quote and the line end are gone from the title, so the title row ends where
    // a reader expects it.
    const std::string written = titles + "Archiv\r\n" + dataRow("Meier", "Jan", ",,,,,,,,1,,");
    EXPECT_EQ(written, readBytes(file_));
    ASSERT_EQ(finished(), phone_.download()) << "the file the upload wrote does not read back";
    ASSERT_EQ(1u, phone_.entries().size());
    // The repeated upload must settle on the same bytes, with neither the title nor the row
    // changing further.
    ASSERT_EQ(finished(), phone_.upload());
    EXPECT_EQ(written, readBytes(file_));
}

TEST_F(KtlTransfer, UploadOrderAndIndexErrors) {
    struct Case {
        const char* name;
        std::vector<Values> entries;
        Outcome outcome;
        std::string rows;  // after the title row
    };
    // Indexes are ordered as numbers: 2 comes before 10, which a comparison as text would reverse.
    // An index that is set but empty is an error, not a missing one. A name that is set but empty
    // is enough to keep its entry, whereas an entry with null names is dropped.
    const std::vector<Case> cases = {
        {"indexed by index, then the others by id",
         {{{"Last Name", u"NoIndex1"}}, {{"Last Name", u"Ten"}, {"Index", u"10"}},
          {{"Last Name", u"NoIndex2"}}, {{"Last Name", u"Two"}, {"Index", u"2"}}},
         finished(),
         dataRow("Two", "", ",,,,,,,,1,,") + dataRow("Ten", "", ",,,,,,,,1,,") +
             dataRow("NoIndex1", "", ",,,,,,,,1,,") + dataRow("NoIndex2", "", ",,,,,,,,1,,")},
        {"duplicate index", {{{"Last Name", u"A"}, {"Index", u"4"}}, {{"Last Name", u"B"}, {"Index", u"4"}}},
         failed(1000), "unchanged"},
        {"non-numeric index", {{{"Last Name", u"A"}, {"Index", u"4a"}}}, failed(1000), "unchanged"},
        {"empty index", {{{"Last Name", u"A"}, {"Index", u""}}}, failed(1000), "unchanged"},
        {"empty but not null names are written", {{{"Last Name", u""}}}, finished(), dataRow("", "", ",,,,,,,,1,,")},
    };
    const std::string before = kTitles + dataRow("Old", "Row");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file_, before);
        ASSERT_EQ(finished(), phone_.download());
        // The old row is marked before the new entries are added, so the mark does not reach them.
        // Once it is deleted, only the case's own entries are left to be written.
        phone_.data().setAllStates(DS::Deleted);
        for (const auto& entry : c.entries) phone_.add(entry);
        EXPECT_EQ(c.outcome, phone_.upload());
        // "unchanged" is a marker and not a row: a failed upload must leave the bytes written
        // before it.
        EXPECT_EQ(c.rows == "unchanged" ? before : kTitles + c.rows, readBytes(file_));
        EXPECT_EQ(0, leftovers(file_));
    }
}

// Entries whose order is found wrong only after many rows were written, some
// of them already on disk, are written again in the order of the file; an
// entry without names among them is dropped once.
TEST_F(KtlTransfer, OrderFoundWrongLateWritesTheFileAgain) {
    ASSERT_EQ(finished(), phone_.download());
    std::string rows;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "Row number " + std::to_string(i);
        // The indexes are the even numbers 2, 4 and so on to 6000, which leaves odd ones free for
        // the entry below.
        phone_.add({{"Last Name", std::u16string(name.begin(), name.end())}, {"Index", wide(2 * (i + 1))}});
        rows += dataRow(name, "", ",,,,,,,,1,,");
        // After i = 999 the last index is 2000, so 2001 fits before the next one, 2002. The
        // nameless entry does not break the order itself and is met in the first pass and again
        // when the rows are rewritten.
        if (i == 999) phone_.add({{"Company", u"Nobody Inc"}, {"Index", wide(2001)}});
    }
    // The rows come to 88,890 bytes. With fewer or shorter ones, all of them could still be in
    // memory when the wrong order is found.
    ASSERT_GT(rows.size(), 64u * 1024);
    // Added last but with the lowest index: only at this entry does the order turn out wrong.
    phone_.add({{"Last Name", u"First"}, {"Index", u"0"}});
    EXPECT_EQ(failed(1421), phone_.upload());
    EXPECT_EQ(kTitles + dataRow("First", "", ",,,,,,,,1,,") + rows, readBytes(file_));
    // 3002 entries were added and only the nameless one is gone.
    EXPECT_EQ(3001u, phone_.entries().size());
    EXPECT_EQ(0, leftovers(file_));
}

// 1421 is not a plain failure: the file is replaced and the entries are committed, and the code
// only tells that something was dropped. A caller must not take it to mean that the old file is
// still there.
TEST_F(KtlTransfer, EntryWithoutNamesIsDroppedAndTheOthersWritten) {
    ASSERT_EQ(finished(), phone_.download());
    phone_.add({{"Last Name", u"First"}});
    const int nameless = phone_.add({{"Company", u"Nobody Inc"}});
    // One of the two names is enough to keep an entry.
    phone_.add({{"First Name", u"Third"}});
    EXPECT_EQ(failed(1421), phone_.upload());
    EXPECT_EQ(kTitles + dataRow("First", "", ",,,,,,,,1,,") + dataRow("", "Third", ",,,,,,,,1,,"), readBytes(file_));
    EXPECT_FALSE(phone_.data().hasEntry(nameless));
    EXPECT_EQ(2u, phone_.entries().size());
    // What was written is committed: the next upload writes the same.
    std::vector<int> changed;
    phone_.data().idents(changed, DS::New | DS::Modified | DS::Deleted);
    EXPECT_TRUE(changed.empty());
    // The nameless entry has left the store, so this upload has nothing to drop and finishes
    // without 1421.
    EXPECT_EQ(finished(), phone_.upload());
}

TEST_F(KtlTransfer, DeletedEntriesLeaveTheFile) {
    writeBytes(file_, kTitles + dataRow("A", "") + dataRow("B", "") + dataRow("C", ""));
    ASSERT_EQ(finished(), phone_.download());
    std::vector<int> ids;
    phone_.data().idents(ids, 7);
    // The mark alone leaves B in the store. The upload leaves it out of the file and then removes
    // it, which brings the count to 2.
    phone_.data().entry(ids[1])->setState(DS::Deleted);
    phone_.data().entry(ids[2])->set("Company", u"Changed");
    ASSERT_EQ(finished(), phone_.upload());
    // Company is the ninth column: two commas from dataRow and six from rest stand before it.
    EXPECT_EQ(kTitles + dataRow("A", "", ",,,,,,,,1,,") + dataRow("C", "", ",,,,,,Changed,,1,,"), readBytes(file_));
    EXPECT_EQ(2u, phone_.entries().size());
}

TEST(KtlTransferValue, CutCleanAndDefaults) {
    struct Case {
        std::optional<std::u16string> value;
        bool defaultDial;
        std::string written;
    };
    // Null and empty differ for DefaultDial: a null becomes "1", an empty text stays empty.
    // Characters that end exactly at 25 bytes are kept whole, as with 22 letters and a three-byte
    // character or 21 letters and a four-byte one.
    const Case cases[] = {
        {std::nullopt, false, ""},
        {std::nullopt, true, "1"},
        {u"", true, ""},
        {u"4", true, "4"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", false, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXY", false, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {u"a\r\nb\rc\nd", false, "abcd"},
        // CR and LF go before the cut, so they do not use up the 25 bytes.
        {u"\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ", false, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {u"ABCDEFGHIJ\r\nKLMNOPQRSTUVWXYZ", false, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        // Two-byte characters: 12 of them fill 24 bytes, the 13th would be
        // cut in half.
        {u"äääääääääääääää", false, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3"
                                   "\xA4\xC3\xA4\xC3\xA4"},
        // 24 ASCII bytes and a three-byte character: only the ASCII stays.
        {u"ABCDEFGHIJKLMNOPQRSTUVWX€", false, "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {u"ABCDEFGHIJKLMNOPQRSTUV€", false, "ABCDEFGHIJKLMNOPQRSTUV\xE2\x82\xAC"},
        // A four-byte character across the cut.
        {u"ABCDEFGHIJKLMNOPQRSTUVW\U0001F600", false, "ABCDEFGHIJKLMNOPQRSTUVW"},
        {u"ABCDEFGHIJKLMNOPQRSTU\U0001F600", false, "ABCDEFGHIJKLMNOPQRSTU\xF0\x9F\x98\x80"},
        // The text ends at a NUL; a lone surrogate is U+FFFD.
        {std::u16string(u"AB\0CD", 5), false, "AB"},
        {std::u16string(u"ABCDEFGHIJ\0KLMNOPQ", 18), false, "ABCDEFGHIJ"},
        {std::u16string(u"A\xD800" u"B\xDC00", 4), false, "A\xEF\xBF\xBD" "B\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, ktl::transferValue(c.value, c.defaultDial));
    }
}

TEST_F(KtlTransfer, LongNonAsciiValuesReadBackWhole) {
    ASSERT_EQ(finished(), phone_.download());
    phone_.add({{"Last Name", u"Müller-Lüdenscheidt-Größe"}, {"First Name", u"€€€€€€€€€€"}});
    ASSERT_EQ(finished(), phone_.upload());
    // Reading the file back replaces the store's entry, so the checks below see what was written
    // and not the long values added above.
    ASSERT_EQ(finished(), phone_.download());
    const auto entries = phone_.entries();
    ASSERT_EQ(1u, entries.size());
    // 29 bytes cut to 24, 30 bytes cut to 24: whole characters only.
    EXPECT_EQ(u"Müller-Lüdenscheidt-Gr", entries[0].at("Last Name"));
    // Eight characters of three bytes make 24, and a ninth would reach 27. In the last name the 24
    // bytes end before the ö, which would need bytes 25 and 26.
    EXPECT_EQ(u"€€€€€€€€", entries[0].at("First Name"));
}

}  // namespace
}  // namespace ktltest
