// The vCard codec: hand-written cards of the three versions read, changed
// and written back; what is not mapped survives a change byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcstores/ContactFields.h"
#include "OnlyCard.h"
#include "vcard/vcard.h"

using namespace vcard;
using namespace pcstores;

namespace {

// A file's bytes with one field to read from them. The expected text is what get returns: UTF-8,
// with folding, escapes and transfer encoding undone and line breaks as "\n".
struct ReadCase {
    const char* what;
    std::string bytes;
    Field field;
    std::string expected;
};

TEST(VCardRead, EachReadingCase) {
    // Some cases rest on small points. A fold drops the line end and one blank, so "Ann", CRLF, "
    // a" reads "Anna". The second business number is counted among the work numbers alone: of WORK
    // 1, CELL 2 and WORK 3 it is 3. The byte order mark is a literal of its own because the "B" of
    // BEGIN is a hex digit and would be drawn into the escape.
    const std::vector<ReadCase> cases = {
        {"3.0 folded line", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\u00fcller;Ann\r\n a;;;\r\nEND:VCARD\r\n", Field::FirstName,
         "Anna"},
        {"LF line ends and a tab continuation", "BEGIN:VCARD\nVERSION:3.0\nNOTE:one\n\ttwo\nEND:VCARD\n", Field::Notes,
         "onetwo"},
        {"property group", "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.TEL;TYPE=CELL:0170\r\nEND:VCARD\r\n",
         Field::MobilePhone, "0170"},
        {"2.1 bare parameters", "BEGIN:VCARD\r\nVERSION:2.1\r\nTEL;WORK;VOICE:0711\r\nTEL;HOME:0712\r\nEND:VCARD\r\n",
         Field::HomePhone, "0712"},
        {"TYPE list", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=\"work,fax\":0713\r\nEND:VCARD\r\n", Field::BusinessFax,
         "0713"},
        {"repeated TYPE", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=work;TYPE=voice:0714\r\nEND:VCARD\r\n",
         Field::BusinessPhone, "0714"},
        {"second business number",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=WORK:1\r\nTEL;TYPE=CELL:2\r\nTEL;TYPE=WORK:3\r\nEND:VCARD\r\n",
         Field::Business2Phone, "3"},
        {"tel: URI", "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;VALUE=uri;TYPE=cell:tel:+49-170\r\nEND:VCARD\r\n",
         Field::MobilePhone, "+49-170"},
        {"escapes", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a\\, b\\; c\\\\d\\ne\\Nf\r\nEND:VCARD\r\n", Field::Notes,
         "a, b; c\\d\ne\nf"},
        {"structured value", "BEGIN:VCARD\r\nVERSION:3.0\r\nADR;TYPE=WORK:;;Main St. 1\\; rear;Town;;12345;\r\nEND:VCARD\r\n",
         Field::BusinessStreet, "Main St. 1; rear"},
        {"organisation unit", "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:ACME;Sales\r\nEND:VCARD\r\n", Field::Department,
         "Sales"},
        {"quoted-printable UTF-8 with a soft break",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gr=C3=BC=\r\n=C3=9Fe=0D=0Aend\r\n"
         "END:VCARD\r\n",
         Field::Notes, "Gr\u00fc\u00dfe\nend"},
        {"quoted-printable ISO-8859-1, bare encoding",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:M=FCller;Hans\r\nEND:VCARD\r\n",
         Field::LastName, "M\u00fcller"},
        {"quoted-printable Windows-1252",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nTITLE;CHARSET=WINDOWS-1252;ENCODING=QUOTED-PRINTABLE:=80 boss\r\nEND:VCARD\r\n",
         Field::JobTitle, "\u20ac boss"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:a@b.c\r\nEND:VCARD\r\n",
         Field::Email, "a@b.c"},
        {"4.0 anniversary", "BEGIN:VCARD\r\nVERSION:4.0\r\nANNIVERSARY:20040307\r\nEND:VCARD\r\n", Field::Anniversary,
         "20040307"},
        {"3.0 anniversary extension", "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ANNIVERSARY:2004-03-07\r\nEND:VCARD\r\n",
         Field::Anniversary, "2004-03-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Card card = only(c.bytes);
        EXPECT_EQ(c.expected, get(card, c.field));
        // Read and written back without a change: the very bytes.
        EXPECT_EQ(c.bytes, write(parse(c.bytes)));
    }
}

TEST(VCardRead, Utf16FilesWithAByteOrderMark) {
    const std::u16string text = u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:\u00c5se;Bj\u00f6rn;;;\r\nEND:VCARD\r\n";
    for (bool little : {true, false}) {
        // The mark and the byte order of the loop below must agree: U+00C5 is C5 00 after FF FE
        // and 00 C5 after FE FF.
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t c : text) {
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            // The braces build a string of exactly these two characters, so the zero byte of an
            // ASCII letter is kept and does not end the string.
            bytes += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        const Card card = only(bytes);
        EXPECT_EQ("\u00c5se", get(card, Field::LastName));
        EXPECT_EQ("Bj\u00f6rn", get(card, Field::FirstName));
    }
}

// A group is still parsed and counted as a card, because it has to be written back. It is up to
// the caller to ask isGroup and pass it over as a contact.
TEST(VCardRead, GroupCardsAreNoContactsAndStayAsTheyAre) {
    const std::string bytes =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nEND:VCARD\r\n";
    const Document document = parse(bytes);
    ASSERT_EQ(2u, document.cards.size());
    EXPECT_TRUE(document.cards[0].isGroup());
    EXPECT_FALSE(document.cards[1].isGroup());
    EXPECT_EQ(bytes, write(document));
}

TEST(VCardRead, IncompleteDataIsRefused) {
    // In turn: a card without its END, a line outside a card, a BEGIN inside a card, a line
    // without a colon, and UTF-16 that ends after half a character.
    for (const char* bad : {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\n", "garbage\r\n",
                            "BEGIN:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD\r\n", "BEGIN:VCARD\r\nno colon\r\nEND:VCARD\r\n",
                            "\xFF\xFE" "B"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse(bad), FormatError);
    }
    // No data and nothing but empty lines are no errors; they give a document without cards.
    EXPECT_TRUE(parse("").cards.empty());
    EXPECT_TRUE(parse("\r\n\r\n").cards.empty());
}

TEST(VCardWrite, AChangedCardKeepsWhatIsNotMapped) {
    // The photo is already folded, and it must come back with its breaks in the same places, not
    // joined and folded anew.
    const std::string photo =
        "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAgGBgcGBQgHBwcJCQgKDAUNDAsLDBkSEw8UHRofHh0a\r\n"
        " HBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwhMjIy\r\n";
    const std::string home = "ADR;TYPE=HOME:;;Elm Road 5;Home Town;;99999;Land\r\n";
    const std::string unknown = "X-CUSTOM;X-PARAM=\"a,b\":keep me\\, please\r\n";
    // The home address stands before the work address, so setting the business city must go by the
    // TYPE; taking the first ADR would overwrite "Home Town".
    const std::string bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-1\r\nFN:Ann Old\r\nN:Old;Ann;;;\r\n" + photo +
                              "TEL;TYPE=WORK,VOICE:111\r\n" + home + unknown +
                              "ADR;TYPE=WORK:;;Work St 1;Work City;;11111;\r\nEND:VCARD\r\n";
    Card card = only(bytes);
    set(card, Field::LastName, "New");
    set(card, Field::DisplayName, "Ann New");
    set(card, Field::BusinessPhone, "222");
    set(card, Field::MobilePhone, "333");
    set(card, Field::BusinessCity, "Other City");
    // Changed properties stay where they were and keep their parameters, as TYPE=WORK,VOICE shows.
    // The mobile number, which the card did not have, goes in just before END.
    EXPECT_EQ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-1\r\nFN:Ann New\r\nN:New;Ann;;;\r\n" + photo +
                  "TEL;TYPE=WORK,VOICE:222\r\n" + home + unknown +
                  "ADR;TYPE=WORK:;;Work St 1;Other City;;11111;\r\nTEL;TYPE=CELL:333\r\nEND:VCARD\r\n",
              write(card));
    const Card again = only(write(card));
    EXPECT_EQ("New", get(again, Field::LastName));
    EXPECT_EQ("333", get(again, Field::MobilePhone));
    // VERSION counts as a property and BEGIN does not: VERSION is 0, UID 1, FN 2, N 3, PHOTO 4,
    // TEL 5 and the home ADR 6.
    ASSERT_TRUE(again.properties.at(6).hasType("HOME"));
    const auto homeAddress = again.properties.at(6).components();
    // The street is the third component of an ADR, behind two that are empty here.
    EXPECT_EQ("Elm Road 5", homeAddress.at(2));
}

// A text equal to what the field already reads as leaves the property's bytes alone: "x, y" is
// compared with the unescaped note, not with "x\, y". Clearing an e-mail the card lacks adds no
// empty property.
TEST(VCardWrite, SettingTheSameTextChangesNothing) {
    const std::string bytes = "BEGIN:VCARD\nVERSION:3.0\nN:A;B;;;\nNOTE:x\\, y\nEND:VCARD\n";
    Card card = only(bytes);
    set(card, Field::LastName, "A");
    set(card, Field::Notes, "x, y");
    set(card, Field::Email, "");
    EXPECT_EQ(bytes, write(card));
}

TEST(VCardWrite, EmptyTextsRemoveWhatHoldsNothingElse) {
    Card card = only("BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nTEL;TYPE=CELL:1\r\nORG:Firm\r\nEND:VCARD\r\n");
    set(card, Field::MobilePhone, "");
    set(card, Field::Company, "");
    set(card, Field::FirstName, "");
    // TEL and ORG held nothing but the cleared text and are gone with their lines. N still holds
    // the last name, so it stays, with the first name's place left empty.
    EXPECT_EQ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;;;;\r\nEND:VCARD\r\n", write(card));
}

TEST(VCardWrite, A21CardKeepsItsSyntax) {
    Card card = only("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Old;Al\r\nTEL;CELL:1\r\nEND:VCARD\r\n");
    set(card, Field::LastName, "M\u00fcller");
    set(card, Field::MobilePhone, "2");
    set(card, Field::Notes, "line1\nline2");
    set(card, Field::BusinessPhone, "3");
    const std::string written = write(card);
    // A rewritten N gets all five components, though the card came with two. The umlaut brings in
    // CHARSET=UTF-8, and the line break brings in quoted-printable, as 2.1 has no "\n" escape. The
    // plain numbers need neither, and the new one gets its types bare, without TYPE=.
    EXPECT_EQ("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:M\u00fcller;Al;;;\r\nTEL;CELL:2\r\n"
              "NOTE;ENCODING=QUOTED-PRINTABLE:line1=0D=0Aline2\r\nTEL;WORK;VOICE:3\r\nEND:VCARD\r\n",
              written);
    const Card again = only(written);
    EXPECT_EQ("M\u00fcller", get(again, Field::LastName));
    EXPECT_EQ("line1\nline2", get(again, Field::Notes));
}

TEST(VCardWrite, NewCardsAre30WithUidFnAndN) {
    Card card = newCard("abc-1");
    set(card, Field::FirstName, "Ann");
    set(card, Field::LastName, "Lee");
    set(card, Field::DisplayName, "Ann Lee");
    set(card, Field::Anniversary, "2004-03-07");
    // The order of the properties does not follow the calls: FN comes before N although the
    // display name was set last of the three. The date takes the X- name because version 3.0 has
    // no ANNIVERSARY.
    EXPECT_EQ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
              "X-ANNIVERSARY:2004-03-07\r\nEND:VCARD\r\n",
              write(card));
}

// The line comes without its line end, while the folded form includes the CRLF of each physical
// line, the last one too.
struct FoldCase {
    std::string line;
    std::string folded;
};

TEST(VCardWrite, FoldingAt75OctetsKeepsUtf8SequencesWhole) {
    const std::string a75(75, 'a');
    const std::string a74(74, 'a');
    const std::string euro = "\u20ac";  // three octets
    // The blank of a continuation counts towards its 75 octets, leaving room for 74 of text. That
    // is why 75 + 74 + 1 letters need three lines. With 72 letters the euro sign ends exactly at
    // octet 75 and stays; with 73 it would need 76 and moves on.
    const std::vector<FoldCase> cases = {
        {"", "\r\n"},
        {a75, a75 + "\r\n"},
        {a75 + "b", a75 + "\r\n b\r\n"},
        {a75 + a74 + "c", a75 + "\r\n " + a74 + "\r\n c\r\n"},
        // The euro sign would straddle octet 75: it starts the next line.
        {std::string(74, 'a') + euro, std::string(74, 'a') + "\r\n " + euro + "\r\n"},
        {std::string(73, 'a') + euro, std::string(73, 'a') + "\r\n " + euro + "\r\n"},
        {std::string(72, 'a') + euro + "z", std::string(72, 'a') + euro + "\r\n z\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.folded, fold(c.line)) << c.line.size();
        // Each physical line holds at most 75 octets.
        std::size_t start = 0;
        while (start < c.folded.size()) {
            const std::size_t end = c.folded.find("\r\n", start);
            EXPECT_LE(end - start, 75u);
            start = end + 2;
        }
    }
    // Unfolding gives the line back.
    const std::string note = "NOTE:" + std::string(200, 'x') + euro + euro;
    // The note is 211 octets long (5 + 200 + 6), so it folds into three lines, and the parser has
    // to put it together again.
    const Card card = only("BEGIN:VCARD\r\nVERSION:3.0\r\n" + fold(note) + "END:VCARD\r\n");
    EXPECT_EQ(std::string(200, 'x') + euro + euro, get(card, Field::Notes));
}

TEST(VCardWrite, EscapingTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"a,b", "a\\,b"},
        {"a;b", "a\\;b"},
        {"back\\slash", "back\\\\slash"},
        {"one\ntwo", "one\\ntwo"},
        {"one\r\ntwo", "one\\ntwo"},
        {"colon: stays", "colon: stays"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escaped, escape(text));
        // The one pair that does not return to its start: CRLF and LF are both escaped as "\n", so
        // the CR cannot come back. A colon needs no escape and stays bare.
        const std::string expectedBack = text == "one\r\ntwo" ? "one\ntwo" : text;
        EXPECT_EQ(expectedBack, unescape(escaped));
    }
}

TEST(VCardDates, Forms) {
    // The compact and the dashed form are both read, and a time behind the date is passed over.
    EXPECT_EQ(2004, parseDate("20040307")->year);
    EXPECT_EQ(3, parseDate("2004-03-07")->month);
    EXPECT_EQ(7, parseDate("2004-03-07T10:00:00Z")->day);
    // A date without a year gives no result, just like text that is no date. Callers must check
    // for this before they use the fields.
    EXPECT_FALSE(parseDate("--0307"));
    EXPECT_FALSE(parseDate("soon"));
}

}  // namespace
