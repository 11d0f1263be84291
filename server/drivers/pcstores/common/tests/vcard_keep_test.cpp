// What the codec must never do to a user's cards: lose a value it cannot
// read, let a line break or a wrong character set into a file, loop on
// bytes that are no UTF-8, or rewrite what nobody changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcstores/ContactFields.h"
#include "OnlyCard.h"
#include "vcard/vcard.h"

using namespace vcard;
using namespace pcstores;

namespace {

Document single(Card card) {
    Document document;
    document.cards.push_back(std::move(card));
    return document;
}

// Compares plain bytes, so the part may be text that is no valid UTF-8.
bool contains(const std::string& bytes, std::string_view part) { return bytes.find(part) != std::string::npos; }

// Every form of line break as "\n": a text value keeps a line break, not
// its form.
std::string withoutCarriageReturns(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The CR of a CRLF is dropped and its LF follows in the next round, while a CR on its own
        // becomes "\n": "a\r\nb\rc" gives "a\nb\nc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i] == '\r' ? '\n' : text[i]);
    }
    return out;
}

// Each case sends the same hostile text through another way of writing a value: URI, escaped text,
// a property the card lacks, and the 2.1 forms. Reading the file back must give one card with the
// whole text in the field.
TEST(VCardKeep, ALineBreakNeverLandsRawInAFile) {
    struct Case {
        const char* what;
        std::string card;
        Field field;
    };
    const std::vector<Case> cases = {
        {"4.0 tel: URI", "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;VALUE=uri;TYPE=cell:tel:+49-171\r\nEND:VCARD\r\n",
         Field::MobilePhone},
        {"4.0 tel: URI without VALUE", "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;TYPE=cell:tel:+49-171\r\nEND:VCARD\r\n",
         Field::MobilePhone},
        {"4.0 text", "BEGIN:VCARD\r\nVERSION:4.0\r\nTITLE:x\r\nEND:VCARD\r\n", Field::JobTitle},
        {"3.0 number", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=CELL:0171\r\nEND:VCARD\r\n", Field::MobilePhone},
        {"3.0 new property", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nEND:VCARD\r\n", Field::BusinessCity},
        {"2.1 number", "BEGIN:VCARD\r\nVERSION:2.1\r\nTEL;CELL:0171\r\nEND:VCARD\r\n", Field::MobilePhone},
        {"2.1 name", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:a;b\r\nEND:VCARD\r\n", Field::LastName},
    };
    // Holds CRLF, a lone LF and a lone CR, each before something that matters. Written raw, the
    // "END:VCARD" and "BEGIN:VCARD" would stand on lines of their own and cut the card in two.
    const std::string text = "0171\r\nEND:VCARD\nBEGIN:VCARD\rX";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Card card = only(c.card);
        set(card, c.field, text);
        const std::string bytes = write(single(card));
        Document again;
        ASSERT_NO_THROW(again = parse(bytes)) << bytes;
        ASSERT_EQ(1u, again.cards.size()) << bytes;
        // Both sides are normalised because only the presence of the breaks counts, not whether a
        // CR came back as a CR.
        EXPECT_EQ(withoutCarriageReturns("0171\nEND:VCARD\nBEGIN:VCARD\nX"),
                  withoutCarriageReturns(get(again.cards.front(), c.field)));
    }
}

TEST(VCardKeep, FoldingEndsOnBytesThatAreNoUtf8) {
    // Folding that steps back to the start of a UTF-8 sequence finds none in a run of continuation
    // bytes, and could stay on the spot for ever. The values are such runs alone, behind a lead
    // byte that needs just one of them, and behind a complete sequence with a cut-off one at the
    // end.
    const std::vector<std::string> values = {
        std::string(200, '\x80'),
        std::string(74, '\xBF'),
        "\xC3" + std::string(150, '\xA9'),
        "ab\xF0\x9F\x98" + std::string(80, '\x90') + "\xE2\x82",
    };
    for (const auto& value : values) {
        const std::string line = "NOTE:" + value;
        const std::string folded = fold(line);
        std::string joined;
        std::size_t start = 0;
        while (start < folded.size()) {
            const std::size_t end = folded.find("\r\n", start);
            // Must stop the test here: with npos, end + 2 would wrap round to 1 and the loop would
            // start over.
            ASSERT_NE(std::string::npos, end);
            EXPECT_LE(end - start, 75u);
            // Continuation lines begin with the blank that folding put in. It counts towards the
            // 75 octets above but is no part of the value, so every piece except the first skips
            // one byte and is one shorter.
            joined += folded.substr(start == 0 ? 0 : start + 1, end - start - (start == 0 ? 0 : 1));
            start = end + 2;
        }
        EXPECT_EQ(line, joined);
    }
}

// If the old ENCODING parameter stayed on a value now written plainly, a reader would decode it
// once more. The texts set here contain "=3D" literally to show this: decoded again, "Preis=3D5"
// would come back as "Preis=5".
TEST(VCardKeep, ARewritten30Or40PropertyDropsEncodingAndCharset) {
    for (const char* version : {"3.0", "4.0"}) {
        SCOPED_TRACE(version);
        Card card = only(std::string("BEGIN:VCARD\r\nVERSION:") + version +
                         "\r\nNOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Gr=FC=DF\r\n"
                         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:A=C3=A4;B;;;\r\nEND:VCARD\r\n");
        set(card, Field::Notes, "Gr\u00fc\u00dfe, Preis=3D5");
        set(card, Field::LastName, "\u00c4=3D");
        const std::string bytes = write(single(card));
        EXPECT_FALSE(contains(bytes, "QUOTED-PRINTABLE")) << bytes;
        EXPECT_FALSE(contains(bytes, "CHARSET")) << bytes;
        const Card again = only(bytes);
        EXPECT_EQ("Gr\u00fc\u00dfe, Preis=3D5", get(again, Field::Notes));
        EXPECT_EQ("\u00c4=3D", get(again, Field::LastName));
        // The first name shares the N property with the last name that was set, so it has to
        // survive the switch from quoted-printable to plain text.
        EXPECT_EQ("B", get(again, Field::FirstName));
    }
}

TEST(VCardKeep, A21BackslashIsNoEscape) {
    Card read = only("BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:C:\\new\\table\r\nTITLE:a\\;b\r\nEND:VCARD\r\n");
    // Read with the escapes of 3.0, the "\n" in "\new" would turn into a line break.
    EXPECT_EQ("C:\\new\\table", get(read, Field::Notes));
    Card card = only("BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B\r\nEND:VCARD\r\n");
    set(card, Field::Notes, "C:\\new");
    set(card, Field::LastName, "x\\y, z");
    const std::string bytes = write(single(card));
    const Card again = only(bytes);
    EXPECT_EQ("C:\\new", get(again, Field::Notes)) << bytes;
    // The comma and the backslash come back as single characters, inside a structured value as
    // well as in a note.
    EXPECT_EQ("x\\y, z", get(again, Field::LastName)) << bytes;
}

TEST(VCardKeep, ABlankAfterAQuotedPrintableSoftBreakIsText) {
    // In quoted-printable, "=" at the line end joins the lines, and what follows is text to its
    // first character. Treated as a folded line, the blank and the tab would be lost and the note
    // would read "onetwothree".
    const Card card = only(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:one=\r\n two=\r\n\tthree\r\nEND:VCARD\r\n");
    EXPECT_EQ("one two\tthree", get(card, Field::Notes));
}

// Changing one component of N rewrites the whole property, lists included. The commas between
// "Maria" and "Theresa" separate values and must not come out as "\,", which would make one name
// of two.
TEST(VCardKeep, AnAdditionalNamesListStaysAList) {
    for (const char* version : {"3.0", "4.0"}) {
        SCOPED_TRACE(version);
        Card card = only(std::string("BEGIN:VCARD\r\nVERSION:") + version +
                         "\r\nN:Wei\u00df;J\u00fcrgen;Maria,Theresa;Dr.,Prof.;\r\nEND:VCARD\r\n");
        set(card, Field::LastName, "Gro\u00df");
        const std::string bytes = write(single(card));
        EXPECT_TRUE(contains(bytes, "N:Gro\u00df;J\u00fcrgen;Maria,Theresa;Dr.,Prof.;\r\n")) << bytes;
    }
}

TEST(VCardKeep, ANumberThatStartsWithTelKeepsIt) {
    Card text = only("BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=CELL:tel:0171\r\nEND:VCARD\r\n");
    // In this 3.0 card the value is plain text, so "tel:" belongs to the number and is neither
    // stripped on reading nor lost on writing.
    EXPECT_EQ("tel:0171", get(text, Field::MobilePhone));
    set(text, Field::MobilePhone, "tel:0172");
    EXPECT_EQ("tel:0172", get(only(write(single(text))), Field::MobilePhone));

    Card uri = only("BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;VALUE=uri;TYPE=cell:tel:+49-171\r\nEND:VCARD\r\n");
    // Here the value is a URI and "tel:" is its scheme, which the field's text leaves out.
    EXPECT_EQ("+49-171", get(uri, Field::MobilePhone));
    set(uri, Field::MobilePhone, "tel:0172 5%");
    const std::string bytes = write(single(uri));
    EXPECT_TRUE(contains(bytes, ":tel:")) << bytes;
    // The text starts with "tel:" itself and holds a blank and a percent sign, which cannot stand
    // as they are in a URI. It must come back whole: taking its start for the scheme would leave
    // "0172 5%".
    EXPECT_EQ("tel:0172 5%", get(only(bytes), Field::MobilePhone)) << bytes;
}

TEST(VCardKeep, AUtf16BookKeepsItsEncoding) {
    std::u16string text =
        u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\u00eb\r\nN:\u00c7elik;Zo\u00eb;;;\r\nNOTE:\u65e5\u672c\r\nEND:VCARD\r\n";
    // The byte order mark of little-endian UTF-16; the loop below puts the low byte first to
    // match, so U+65E5 becomes E5 65.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    Document document = parse(bytes);
    EXPECT_EQ(bytes, write(document));
    set(document.cards.front(), Field::MobilePhone, "0171");
    // A changed document must go out in the encoding it came in: the mark is still in front, and
    // both the new number and the untouched Japanese note can be read behind it.
    const std::string written = write(document);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ("\xFF\xFE", written.substr(0, 2));
    const Document again = parse(written);
    EXPECT_EQ("0171", get(again.cards.front(), Field::MobilePhone));
    EXPECT_EQ("\u65e5\u672c", get(again.cards.front(), Field::Notes));
}

TEST(VCardKeep, EightBitTextWithoutCharsetIsWindows1252AndWrittenBackAsItCame) {
    // The "c" of the second name is spelled \x63 because a hex escape takes in every hex digit
    // that follows, and "\xe4c" would be one character. The bytes 81 and 8D in the note have no
    // character in Windows-1252, so they can survive only if the property is left alone.
    const std::string file =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xfcller;Hans\r\nORG:B\xe4\x63kerei \x80\r\nNOTE:\x81\x8d\r\nEND:VCARD\r\n";
    Card card = only(file);
    EXPECT_EQ("M\u00fcller", get(card, Field::LastName));
    EXPECT_EQ("B\u00e4ckerei \u20ac", get(card, Field::Company));
    set(card, Field::MobilePhone, "0171");
    std::string bytes = write(single(card));
    // Setting the phone number touches neither N nor NOTE, so their eight-bit bytes must not be
    // converted.
    EXPECT_TRUE(contains(bytes, "N:M\xfcller;Hans\r\n")) << bytes;
    EXPECT_TRUE(contains(bytes, "NOTE:\x81\x8d\r\n")) << bytes;

    set(card, Field::FirstName, "Hanna");
    set(card, Field::Department, "Backstube");
    bytes = write(single(card));
    // EF BF BD is the UTF-8 form of the replacement character. The first name and the department
    // force N and ORG to be rewritten, and their old texts have to be carried over as real
    // characters.
    EXPECT_FALSE(contains(bytes, "\xEF\xBF\xBD")) << bytes;
    const Card again = only(bytes);
    EXPECT_EQ("M\u00fcller", get(again, Field::LastName));
    EXPECT_EQ("Hanna", get(again, Field::FirstName));
    EXPECT_EQ("B\u00e4ckerei \u20ac", get(again, Field::Company));
}

TEST(VCardKeep, A40CardsExtensionAnniversaryIsRead) {
    // Version 4.0 has an ANNIVERSARY property of its own, yet the extension is read when it is the
    // one the card has.
    const Card card = only("BEGIN:VCARD\r\nVERSION:4.0\r\nX-ANNIVERSARY:2009-06-15\r\nEND:VCARD\r\n");
    EXPECT_EQ("2009-06-15", get(card, Field::Anniversary));
}

TEST(VCardKeep, ADateGoesIntoTheAnniversaryPropertyTheCardAlreadyHas) {
    struct Case {
        const char* what;
        std::string card;
        const char* ownName;    // the property the card has
        const char* otherName;  // the one it must not get
    };
    // "ANNIVERSARY" is also the tail of "X-ANNIVERSARY", so the plain name is looked for with the
    // line feed before it, which ties it to the start of a line.
    const std::vector<Case> cases = {
        {"4.0 with the extension", "BEGIN:VCARD\r\nVERSION:4.0\r\nX-ANNIVERSARY:2009-06-15\r\nEND:VCARD\r\n",
         "X-ANNIVERSARY", "\nANNIVERSARY"},
        {"3.0 with the 4.0 name", "BEGIN:VCARD\r\nVERSION:3.0\r\nANNIVERSARY:2009-06-15\r\nEND:VCARD\r\n",
         "\nANNIVERSARY", "X-ANNIVERSARY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Card card = only(c.card);
        set(card, Field::Anniversary, "2005-12-24");
        std::string bytes = write(single(card));
        EXPECT_TRUE(contains(bytes, std::string(c.ownName) + ":2005-12-24\r\n")) << bytes;
        EXPECT_FALSE(contains(bytes, c.otherName)) << bytes;
        EXPECT_EQ("2005-12-24", get(only(bytes), Field::Anniversary));

        set(card, Field::Anniversary, "");
        bytes = write(single(card));
        // Without the line feed the search covers both names: clearing the field leaves neither
        // property behind.
        EXPECT_FALSE(contains(bytes, "ANNIVERSARY")) << bytes;
        EXPECT_EQ("", get(only(bytes), Field::Anniversary));
    }
}

TEST(VCardKeep, A21NoteReadsBackWithTheLineBreaksWritten) {
    const Card read = only(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:one=0D=0Atwo=0Athree\r\nEND:VCARD\r\n");
    // An encoded CRLF (=0D=0A) and an encoded lone LF (=0A) both read as a single "\n".
    EXPECT_EQ("one\ntwo\nthree", get(read, Field::Notes));
    // The breaks inside the note must not depend on the line ends of the file, so the same text
    // goes through an LF file and a CRLF file. The empty line in it must not vanish either.
    for (const char* lineBreak : {"\n", "\r\n"}) {
        Card card = only(std::string("BEGIN:VCARD") + lineBreak + "VERSION:2.1" + lineBreak + "N:A;B" + lineBreak +
                         "END:VCARD" + lineBreak);
        set(card, Field::Notes, "line one\nline two\n\nend");
        const std::string bytes = write(single(card));
        EXPECT_EQ("line one\nline two\n\nend", get(only(bytes), Field::Notes)) << bytes;
    }
}

TEST(VCardKeep, AnUnchangedCardIsItsBytesWhateverItsNeighboursDo) {
    // The first card ends its lines with LF and has an empty line before TEL, the second uses
    // CRLF. A writer that put the file into one form would change bytes in either of them.
    const std::string first = "BEGIN:VCARD\nVERSION:4.0\nANNIVERSARY:--0615\nN:A;B;;;\n\nTEL;TYPE=cell:1\nEND:VCARD\n";
    const std::string second = "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ANNIVERSARY:20100615\r\nN:C;D;;;\r\nEND:VCARD\r\n";
    Document document = parse(first + second);
    set(document.cards.front(), Field::MobilePhone, "2");
    const std::string bytes = write(document);
    // The whole difference is the "1" of the phone number that became "2". Even the changed card
    // keeps its line ends, its empty line and its date without a year.
    EXPECT_EQ("BEGIN:VCARD\nVERSION:4.0\nANNIVERSARY:--0615\nN:A;B;;;\n\nTEL;TYPE=cell:2\nEND:VCARD\n" + second, bytes);
}

}  // namespace
