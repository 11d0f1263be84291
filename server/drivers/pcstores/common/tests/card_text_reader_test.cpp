// A download reads each card's texts in one pass over its properties, and
// keeps them until they go into the entries; it reads exactly what each
// field's own lookup reads, whichever of several properties could hold a
// field.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pcstores/ContactFields.h"
#include "pcstores/DateText.h"
#include "pcstores/VCardContact.h"
#include "platform/text.h"
#include "vcard/vcard.h"

using pcstores::Carriage;
using pcstores::contactFields;

namespace {

// What the field's own lookup gives, as the store's text.
std::u16string lookedUp(const vcard::Card& card, const pcstores::ContactField& field, ReadLineBreaks lineBreaks) {
    // Stays empty when a date does not parse, just as the reader appends nothing for such a date.
    std::u16string text;
    const std::string found = vcard::get(card, field.place);
    // Date fields are compared in the stores' own date form, so the card's spelling of a date does
    // not matter; other texts are only converted to UTF-16.
    if (field.carriage != Carriage::Date) {
        text = platform::utf8ToUtf16(found);
    } else if (const auto date = vcard::parseDate(found)) {
        text = formatDate(date->year, date->month, date->day);
    }
    // Stripping comes after the conversion, on the finished text, and needs both the reader's mode
    // and the field's own mark: "Head", a line break and "of" then give "Headof", while in Kept
    // mode the break stays.
    if (lineBreaks == ReadLineBreaks::StrippedWhereTheTableSays && field.lineBreaks == pcstores::LineBreaks::Stripped) {
        std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    }
    return text;
}

// Each card of the bytes, read once by one reader, against every field's
// own lookup, for both stores and both ways with line breaks.
void expectSameAsEachLookup(const std::string& bytes) {
    const vcard::Document document = vcard::parse(bytes);
    for (const auto store : {PCContactStore::WAB, PCContactStore::Outlook}) {
        for (const auto lineBreaks : {ReadLineBreaks::Kept, ReadLineBreaks::StrippedWhereTheTableSays}) {
            // One reader serves all cards of the document for this store and mode, so a text or
            // position left over from an earlier card would show up as a difference in a later
            // one.
            CardTextReader reader(store, lineBreaks);
            // The same cards kept one after the other, every other one
            // without texts, as a download keeps a group card's.
            CardTextsList list;
            // The list is filled completely before anything is read from it, because its views
            // point into a buffer that may move while texts are still being added.
            for (std::size_t c = 0; c < document.cards.size(); ++c) {
                if (c % 2) {
                    // An empty card still takes one end position per field, all equal to the
                    // buffer's current size. Without them the cards after it would be looked up at
                    // the wrong offsets.
                    list.addEmpty();
                } else {
                    list.add(reader, document.cards[c]);
                }
            }
            for (std::size_t c = 0; c < document.cards.size(); ++c) {
                const vcard::Card& card = document.cards[c];
                // Both references stay usable side by side because the reader and the list each
                // own a buffer and a set of views. The next read or at call overwrites its own
                // set, so neither may be kept beyond this round.
                const ContactTextViews& texts = reader.read(card);
                const ContactTextViews& kept = list.at(c);
                // A wrong size ends the check here, since the loop below indexes both sets by the
                // table's positions.
                ASSERT_EQ(contactFields().size(), texts.size());
                ASSERT_EQ(contactFields().size(), kept.size());
                for (std::size_t i = 0; i < contactFields().size(); ++i) {
                    const auto& field = contactFields()[i];
                    // A field the store lacks has a null member pointer in the table, yet it keeps
                    // its place in the views and must read as empty.
                    const bool stored = store == PCContactStore::WAB ? field.wabText != nullptr : field.outlookText != nullptr;
                    const std::u16string expected = stored ? lookedUp(card, field, lineBreaks) : std::u16string();
                    // Compared as UTF-8 so that a failure prints readable text.
                    EXPECT_EQ(platform::utf16ToUtf8(expected), platform::utf16ToUtf8(std::u16string(texts[i])))
                        << field.property << (store == PCContactStore::WAB ? " (address book)" : " (contacts folder)");
                    // Cards 1, 3, 5 and so on were added without texts and must be empty here,
                    // although the reader itself has just read them in full. Card 2 then shows
                    // that its texts still start where card 0's ended.
                    EXPECT_EQ(platform::utf16ToUtf8(c % 2 ? std::u16string() : expected),
                              platform::utf16ToUtf8(std::u16string(kept[i])))
                        << field.property << " kept for card " << c;
                }
            }
        }
    }
}

// The version comes last so that a case can leave it out and be a 3.0 card.
struct Case {
    const char* what;
    std::string properties;  // between VERSION and END
    const char* version = "3.0";
};

// The properties must bring their own line ends, as END follows them directly.
std::string cardOf(const Case& c) {
    return std::string("BEGIN:VCARD\r\nVERSION:") + c.version + "\r\n" + c.properties + "END:VCARD\r\n";
}

// The expected texts come from the single lookups, not from the cases, so a new case needs only a
// label and its properties.
TEST(CardTextReader, ReadsWhatEachFieldsLookupReads) {
    const std::vector<Case> cases = {
        {"two names, two organisations, two mails and notes",
         "N:First;Ann;;;\r\nN:Second;Bo;;;\r\nORG:One;Unit\r\nORG:Two;Other\r\nEMAIL:a@x\r\nEMAIL:b@x\r\n"
         "NOTE:one\r\nNOTE:two\r\n"},
        {"business numbers around a fax and a mobile work number",
         "TEL;TYPE=WORK,FAX:1\r\nTEL;TYPE=WORK,CELL:2\r\nTEL;TYPE=WORK:3\r\nTEL;TYPE=PAGER,WORK:4\r\n"
         "TEL;TYPE=WORK,VOICE:5\r\nTEL;TYPE=WORK:6\r\n"},
        {"a home number that is also a work number", "TEL;TYPE=HOME,WORK:1\r\nTEL;TYPE=HOME:2\r\nTEL;TYPE=FAX,HOME:3\r\n"},
        {"types in any letter case, listed, quoted or repeated",
         "TEL;TYPE=work:1\r\nTEL;type=\"Cell,voice\":2\r\nTEL;TYPE=home;TYPE=Voice:3\r\nTEL;TYPE=fax;TYPE=WORK:4\r\n"},
        {"a fax without a work type and a second work fax", "TEL;TYPE=FAX:1\r\nTEL;TYPE=WORK,FAX:2\r\nTEL;TYPE=FAX,WORK:3\r\n"},
        {"3.0: the extension before the 4.0 name", "ANNIVERSARY:20010101\r\nX-ANNIVERSARY:20020202\r\n"},
        {"3.0: the 4.0 name where the extension is missing", "ANNIVERSARY:2003-03-03\r\n"},
        {"4.0: its own name before the extension", "X-ANNIVERSARY:20010101\r\nANNIVERSARY:20020202\r\n", "4.0"},
        {"4.0: the extension where its own name is missing", "X-ANNIVERSARY:2004-04-04\r\n", "4.0"},
        {"dates the stores cannot read", "X-ANNIVERSARY:--0615\r\nANNIVERSARY:soon\r\n"},
        {"addresses: a home one first, then two work ones",
         "ADR;TYPE=HOME:;;Home 1;Home Town;;11111;\r\nADR;TYPE=WORK:;;Work\\; rear;Work\\,City;;22222;\r\n"
         "ADR;TYPE=WORK:;;Second;Town;;33333;\r\n"},
        {"components with escapes, a trailing backslash and too few parts",
         "N:Back\\\\slash\\;semi;Line\\nbreak\r\nADR;TYPE=WORK:;;Street\\\r\nORG:Firm\\\r\n"},
        {"line breaks a contacts folder takes out",
         "N:La\\nst;Fi\\r\\nrst;;;\r\nTITLE:Head\\nof\\nall\r\nNOTE:keeps\\nits lines\r\nORG:Co\\nmpany;De\\npartment\r\n"
         "TEL;TYPE=CELL:0170\\n1\r\n"},
        {"4.0 tel: URIs with percent escapes", "TEL;VALUE=uri;TYPE=cell:tel:+49-170%0A%5C\r\nTEL;TYPE=work:tel:+1\r\n",
         "4.0"},
        {"3.0: tel: as a URI and as text", "TEL;VALUE=uri;TYPE=CELL:tel:+49-170\r\nTEL;TYPE=WORK:tel:+1\r\n"},
        {"2.1 bare types and quoted-printable text",
         "TEL;WORK;VOICE:1\r\nTEL;CELL:2\r\nTEL;HOME:3\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gr=C3=BC=0D=0Aend\r\n"
         "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Hans\r\n",
         "2.1"},
        {"grouped properties and unknown ones",
         "item1.TEL;TYPE=CELL:1\r\nX-CUSTOM:x\r\nitem2.EMAIL;TYPE=INTERNET:c@x\r\nTITLE:\r\n"},
        {"a group card", "KIND:group\r\nFN:Team\r\nN:Team;;;;\r\nMEMBER:urn:uuid:1\r\n", "4.0"},
        {"nothing the table maps", "FN:Only Shown\r\nUID:1\r\n"},
    };
    // Each case alone is a one-card document, so its card has index 0 and its texts are always
    // kept in the list as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAsEachLookup(cardOf(c));
    }
    // One reader over all of them in turn: nothing of a card stays for the
    // next.
    std::string all;
    // Joined, the cases sit at indexes 0, 1, 2 and on, so versions 2.1, 3.0 and 4.0 follow each
    // other through the same reader and every second case becomes an empty card in the list.
    for (const auto& c : cases) all += cardOf(c);
    expectSameAsEachLookup(all);
}

// The same comparison over whole files, which may hold several cards each; the order in which the
// directory lists them does not matter.
TEST(CardTextReader, ReadsTheCorpusAsEachFieldsLookupDoes) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(NV_VCARD_CORPUS)) files.push_back(entry.path());
    // Without this an empty directory would pass with nothing compared.
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        // Binary mode hands the parser the file's line ends unchanged on every platform.
        std::ifstream file(path, std::ios::binary);
        expectSameAsEachLookup(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
}

}  // namespace
