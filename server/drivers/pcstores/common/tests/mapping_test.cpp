// Entries of a real data store moved to the texts of each store and back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "comm/TextConversion.h"
#include "core/DataStore.h"
#include "pcstores/ContactSchema.h"
#include "pcstores/FieldMapping.h"

using comm::WideToUtf8;

namespace {

using Values = std::map<std::string, std::u16string>;

// Holds one data store for each kind of contact store. gtest builds a new fixture for every test,
// so entries and schemas do not carry over from one test to the next.
class MappingTest : public testing::Test {
protected:
    // The layout is registered when a kind is first asked for. The count check keeps a second call
    // in the same test from registering the same fields again, so a test can take several entries
    // from one store.
    DS::EntryPtr freshEntry(PCContactStore kind) {
        auto& store = stores_[static_cast<int>(kind)];
        if (store.schema().count() == 0) PCContactSchema::registerIn(store, kind);
        return store.newEntry();
    }
    // Properties that are not listed stay null. That differs from listing them with an empty text:
    // joinNumberByKind, for one, skips a null property but accepts an empty one.
    DS::EntryPtr entryWith(PCContactStore kind, const Values& values) {
        auto entry = freshEntry(kind);
        for (const auto& [name, text] : values) entry->set(name, text);
        return entry;
    }
    // A key in the result means that the property is set, perhaps to an empty text, and a null
    // property has no key. Comparing the whole map therefore also proves that nothing else was
    // set.
    static Values valuesOf(const DS::Entry& entry, PCContactStore kind) {
        Values values;
        for (const auto& name : PCContactSchema::properties(kind)) {
            // values[name] creates the key before get fills it, so the null check has to come
            // first. Otherwise null properties would show up as empty texts.
            if (!entry.isNull(name)) entry.get(name, values[name]);
        }
        return values;
    }

private:
    // Indexed by the number of the PCContactStore value, so the size must match the number of
    // kinds.
    DS::DataStore stores_[3];
};

// The order of the properties is part of what is compared, not just their names. The lists of the
// other two stores are derived from the WAB list by inserting one property at the place where each
// expects it.
TEST_F(MappingTest, EachStoreRegistersItsLayout) {
    const std::vector<std::string> wab = {
        "Last Name", "First Name", "Business Number Intl", "Business Number Ip", "Business Number Uri", "Business Fax",
        "Mobile Number Intl", "Mobile Number Ip", "Mobile Number Uri", "Private Number Intl", "Private Number Ip",
        "Private Number Uri", "Business Street", "Business Postal Code", "Business City", "Company", "Job Title",
        "E-Mail", "Department", "Distributors", "VIP", "Default Dial", "Anniversary Date", "Anniversary Time",
        "Anniversary Reminder", "Comment"};
    std::vector<std::string> outlook = wab;
    // Position 12 lies behind the eleven number and name fields and the fax, directly before
    // "Business Street".
    outlook.insert(outlook.begin() + 12, "Business2 Number Intl");
    std::vector<std::string> temporary = wab;
    // The same property sits elsewhere here: position 3 is between "Business Number Intl" and
    // "Business Number Ip".
    temporary.insert(temporary.begin() + 3, "Business2 Number Intl");
    EXPECT_EQ(wab, PCContactSchema::properties(PCContactStore::WAB));
    EXPECT_EQ(outlook, PCContactSchema::properties(PCContactStore::Outlook));
    EXPECT_EQ(temporary, PCContactSchema::properties(PCContactStore::TemporaryStore));

    DS::DataStore store;
    PCContactSchema::registerIn(store, PCContactStore::TemporaryStore);
    // The 26 properties of the WAB list and the inserted one.
    EXPECT_EQ(27, store.schema().count());
    EXPECT_EQ(0, store.schema().types().get("any").maxLength());
    EXPECT_EQ("any", store.schema().field("Comment").typeName());
}

// Fills 15 texts, so that the round trip has something to lose in each of them. The three numbers
// cover the three kinds, and other texts carry umlauts, markup characters and a line break.
WABContactTexts wabContact() {
    WABContactTexts t;
    t.lastName = u"Müller";
    t.firstName = u"Anna";
    t.businessNumber = u"ip:0815";
    t.mobileNumber = u"uri:sip:anna@example.org";
    t.privateNumber = u"+49 89 1234";
    t.anniversaryDate = u"7.3.2004";
    // The tag is spelled exactly as formatNotesTag writes it. With "(on)" in place of "(On)" the
    // comment would come back changed, because writing builds the tag anew.
    t.comment = u"Met at the fair.[Q&V2:VIP;12:00(On);Golf,Tennis;KTL:3;]";
    t.businessFax = u"+49 89 1235";
    t.businessStreet = u"Hauptstraße 1";
    t.businessPostalCode = u"80331";
    t.businessCity = u"München";
    t.company = u"A&B <GmbH>";
    t.jobTitle = u"Engineer";
    t.email = u"anna@example.org";
    t.department = u"R&D\r\nLab 2";
    return t;
}

TEST_F(MappingTest, WABContactRoundTrip) {
    const WABContactTexts contact = wabContact();
    auto entry = freshEntry(PCContactStore::WAB);
    readWABFields(*entry, contact);
    // Each number appears under one kind, and the other two properties of that number stay null
    // and are missing here. The comment keeps its tag as text, while the values in the tag are
    // also spread over their own properties.
    const Values expected = {
        {"Last Name", u"Müller"}, {"First Name", u"Anna"}, {"Business Number Ip", u"0815"},
        {"Mobile Number Uri", u"sip:anna@example.org"}, {"Private Number Intl", u"+49 89 1234"},
        {"Anniversary Date", u"7.3.2004"}, {"Comment", contact.comment}, {"Business Fax", u"+49 89 1235"},
        {"Business Street", u"Hauptstraße 1"}, {"Business Postal Code", u"80331"}, {"Business City", u"München"},
        {"Company", u"A&B <GmbH>"}, {"Job Title", u"Engineer"}, {"E-Mail", u"anna@example.org"},
        {"Department", u"R&D\r\nLab 2"}, {"VIP", u"true"}, {"Anniversary Time", u"12:00"},
        {"Anniversary Reminder", u"true"}, {"Distributors", u"Golf,Tennis"}, {"Default Dial", u"3"}};
    EXPECT_EQ(expected, valuesOf(*entry, PCContactStore::WAB));

    WABContactTexts back;
    // Writing forms a new tag from the properties and puts it where the old one stands in the
    // comment. The comment comes back the same because the properties still hold what was read
    // from that tag.
    writeWABFields(*entry, back);
    EXPECT_EQ(contact.lastName, back.lastName);
    EXPECT_EQ(contact.firstName, back.firstName);
    EXPECT_EQ(contact.businessNumber, back.businessNumber);
    EXPECT_EQ(contact.mobileNumber, back.mobileNumber);
    EXPECT_EQ(contact.privateNumber, back.privateNumber);
    EXPECT_EQ(contact.anniversaryDate, back.anniversaryDate);
    EXPECT_EQ(contact.comment, back.comment);
    EXPECT_EQ(contact.businessFax, back.businessFax);
    EXPECT_EQ(contact.businessStreet, back.businessStreet);
    EXPECT_EQ(contact.businessPostalCode, back.businessPostalCode);
    EXPECT_EQ(contact.businessCity, back.businessCity);
    EXPECT_EQ(contact.company, back.company);
    EXPECT_EQ(contact.jobTitle, back.jobTitle);
    EXPECT_EQ(contact.email, back.email);
    EXPECT_EQ(contact.department, back.department);
    EXPECT_EQ(u"Anna Müller", WABFieldMap::displayName(back));
}

// Leans on the edges: a number that is a bare prefix, empty texts, a tag that holds just
// distributors, and a second business number with a prefix that must not be split.
TEST_F(MappingTest, OutlookContactRoundTrip) {
    OutlookContactTexts contact;
    contact.lastName = u"Smith";
    contact.firstName = u"Bob";
    contact.businessNumber = u"0815";
    contact.business2Number = u"ip:0816";  // no number kind: kept as it is
    // Gives the Ip property an empty text. The prefix has to return on writing, although no number
    // follows it.
    contact.mobileNumber = u"ip:";
    contact.privateNumber = u"";
    contact.anniversaryDate = u"";
    contact.comment = u"[Q&V2:;;Chess;;]";
    contact.company = u"\"Quotes\" & 'apostrophes'";
    auto entry = freshEntry(PCContactStore::Outlook);
    readOutlookFields(*entry, contact);
    Values values = valuesOf(*entry, PCContactStore::Outlook);
    EXPECT_EQ(u"ip:0816", values["Business2 Number Intl"]);
    // at() throws for a missing key, so this shows that the property is set and empty. The index
    // operator would create an empty text and prove nothing.
    EXPECT_EQ(u"", values.at("Mobile Number Ip"));
    EXPECT_EQ(0u, values.count("Mobile Number Intl"));
    EXPECT_EQ(u"Chess", values["Distributors"]);
    // A blank VIP slot leaves the property null; it is not set to "false".
    EXPECT_EQ(0u, values.count("VIP"));

    OutlookContactTexts back;
    writeOutlookFields(*entry, back);
    EXPECT_EQ(contact.lastName, back.lastName);
    EXPECT_EQ(contact.firstName, back.firstName);
    EXPECT_EQ(contact.businessNumber, back.businessNumber);
    EXPECT_EQ(contact.business2Number, back.business2Number);
    EXPECT_EQ(contact.mobileNumber, back.mobileNumber);
    EXPECT_EQ(contact.privateNumber, back.privateNumber);
    EXPECT_EQ(contact.comment, back.comment);
    EXPECT_EQ(contact.company, back.company);
    // 949998 is 1.1.4501 as a variant time, the day that Outlook uses for a date that is not set.
    EXPECT_EQ(OutlookFieldMap::kNoDate, 949998.0);
}

// Entries made on the PC side travel through either store and come back.
TEST_F(MappingTest, EntriesRoundTripThroughBothMaps) {
    // The tag values stand in their own properties here and the comment has no tag yet, so the tag
    // must first come into being when the entry is written.
    const Values original = {
        {"Last Name", u"Ng"}, {"First Name", u"Li"}, {"Business Number Uri", u"sip:li@x"},
        {"Mobile Number Intl", u"+1 555"}, {"Private Number Ip", u"10.0.0.1"}, {"Company", u"Co"},
        {"Anniversary Date", u"2.1.2005"}, {"Anniversary Time", u"9:00"}, {"Anniversary Reminder", u"true"},
        {"VIP", u"true"}, {"Distributors", u"Team,Family"}, {"Default Dial", u"2"}, {"Comment", u"note"}};
    for (PCContactStore kind : {PCContactStore::WAB, PCContactStore::Outlook}) {
        auto entry = entryWith(kind, original);
        // Starts with every property null, so whatever it holds at the end has come through the
        // texts.
        auto copy = freshEntry(kind);
        if (kind == PCContactStore::WAB) {
            WABContactTexts texts;
            writeWABFields(*entry, texts);
            // All four slots are filled from separate properties, and since "note" has no tag, the
            // new one is appended.
            EXPECT_EQ(u"note[Q&V2:VIP;9:00(On);Team,Family;KTL:2;]", texts.comment);
            readWABFields(*copy, texts);
        } else {
            OutlookContactTexts texts;
            writeOutlookFields(*entry, texts);
            EXPECT_EQ(u"uri:sip:li@x", texts.businessNumber);
            readOutlookFields(*copy, texts);
        }
        Values back = valuesOf(*copy, kind);
        EXPECT_EQ(u"note[Q&V2:VIP;9:00(On);Team,Family;KTL:2;]", back["Comment"]);
        // Reading leaves the tag in the comment, so the comment differs from the original by
        // design. It is put back so that the maps can be compared as a whole further down.
        back["Comment"] = u"note";
        // Every text the contact has is set on reading, empty or not.
        for (const char* empty : {"Business Fax", "Business Street", "Business Postal Code", "Business City",
                                  "Job Title", "E-Mail", "Department"}) {
            EXPECT_EQ(u"", back[empty]) << empty;
            // The original has no such keys, and the final comparison counts a set but empty
            // property as a difference.
            back.erase(empty);
        }
        // Only the Outlook layout of the two has this property. It is set from an empty text, just
        // like the ones above.
        if (kind == PCContactStore::Outlook) back.erase("Business2 Number Intl");
        EXPECT_EQ(original, back);
    }
}

TEST_F(MappingTest, NumberKindsPickOneOfThreeProperties) {
    auto entry = freshEntry(PCContactStore::WAB);
    // The last argument is the start of the property names: "Business" with the kind Ip leads to
    // "Business Number Ip".
    splitNumberByKind(*entry, u"ip:0815", "Business");
    EXPECT_EQ(Values({{"Business Number Ip", u"0815"}}), valuesOf(*entry, PCContactStore::WAB));
    std::u16string text = u"untouched";
    joinNumberByKind(*entry, text, "Business");
    EXPECT_EQ(u"ip:0815", text);

    // The first property that has a value wins, an empty text included.
    auto mobile = entryWith(PCContactStore::WAB, {{"Mobile Number Intl", u""}, {"Mobile Number Ip", u"5"}});
    text = u"old";
    // Intl is asked before Ip, so its empty text hides the 5, and the result is empty instead of
    // "ip:5".
    joinNumberByKind(*mobile, text, "Mobile");
    EXPECT_EQ(u"", text);
    // None has a value: the text stays as it was.
    text = u"old";
    joinNumberByKind(*mobile, text, "Private");
    EXPECT_EQ(u"old", text);
    // Reading sets one kind and leaves the other two as they are.
    splitNumberByKind(*mobile, u"uri:x", "Mobile");
    // All three properties are now set at once. Joining them would still give the empty Intl text
    // and not the "uri:x" just read, so an entry that is read into should not already hold another
    // kind of the same number.
    EXPECT_EQ(Values({{"Mobile Number Intl", u""}, {"Mobile Number Ip", u"5"}, {"Mobile Number Uri", u"x"}}),
              valuesOf(*mobile, PCContactStore::WAB));
}

// VIP and the reminder are texts read as yes or no: "1" and "yes" count as set, "0", "false" and
// an empty text do not. An empty default dial is treated as absent, so it gives no tag at all,
// whereas formatNotesTag called with an empty but present dial would write "KTL:;".
TEST_F(MappingTest, NotesTagFromEntryTable) {
    struct Case {
        Values values;
        std::u16string tag;
    } cases[] = {
        {{{"VIP", u"false"}, {"Anniversary Time", u""}, {"Anniversary Reminder", u"true"}}, u""},
        {{{"VIP", u"1"}}, u"[Q&V2:VIP;;;;]"},
        {{{"VIP", u"0"}}, u""},
        {{{"VIP", u""}}, u""},  // present but empty: not set
        {{{"VIP", u"yes"}, {"Anniversary Reminder", u"0"}, {"Anniversary Time", u"8:00"}}, u"[Q&V2:VIP;8:00;;;]"},
        {{{"Anniversary Reminder", u""}, {"Anniversary Time", u"8:00"}}, u"[Q&V2:;8:00;;;]"},
        {{{"Default Dial", u""}}, u""},
        {{{"Default Dial", u"1"}, {"Distributors", u"A;B]"}}, u"[Q&V2:;;AB;KTL:1;]"},
        {{}, u""},
    };
    for (const auto& c : cases) {
        auto entry = entryWith(PCContactStore::Outlook, c.values);
        EXPECT_EQ(c.tag, buildNotesTag(*entry)) << WideToUtf8(c.tag);
    }
}

TEST_F(MappingTest, ApplyingATagSetsOnlyWhatItHolds) {
    auto entry = entryWith(PCContactStore::WAB, {{"VIP", u"1"}, {"Distributors", u"Old"}});
    // Without a tag nothing is touched, not even cleared: the VIP mark and the old distributors
    // stay.
    applyNotesTag(*entry, u"no tag here");
    EXPECT_EQ(Values({{"VIP", u"1"}, {"Distributors", u"Old"}}), valuesOf(*entry, PCContactStore::WAB));

    auto fresh = freshEntry(PCContactStore::WAB);
    applyNotesTag(*fresh, u"x[Q&V2:;;;;]y");
    // Four blank slots set nothing, neither "false" nor an empty text, so each property stays
    // null.
    EXPECT_TRUE(valuesOf(*fresh, PCContactStore::WAB).empty());

    // Slots with content overwrite what the entry had. VIP changes from "1" to "true" because the
    // flag is stored in that one spelling, whatever stood there before.
    applyNotesTag(*entry, u"[Q&V2:VIP;;New;KTL:7;]");
    EXPECT_EQ(Values({{"VIP", u"true"}, {"Distributors", u"New"}, {"Default Dial", u"7"}}),
              valuesOf(*entry, PCContactStore::WAB));
}

TEST_F(MappingTest, TagRulesOnTheWayThroughAStore) {
    // A reminder without a time is lost on the round trip.
    auto entry = entryWith(PCContactStore::WAB, {{"Anniversary Reminder", u"true"}, {"Comment", u"c[Q&V2:VIP;;;;]"}});
    WABContactTexts texts;
    // The tag is built from the properties alone. The VIP in the old tag text does not count, and
    // a reminder without a time gives nothing to write, so the new tag is empty and the old one is
    // only removed.
    writeWABFields(*entry, texts);
    EXPECT_EQ(u"c", texts.comment);  // the old tag goes, the rest stays
    auto back = freshEntry(PCContactStore::WAB);
    readWABFields(*back, texts);
    EXPECT_TRUE(back->isNull("Anniversary Reminder"));

    // An entry without a first or last name.
    auto anna = entryWith(PCContactStore::WAB, {{"First Name", u"Anna"}});
    WABContactTexts annaTexts;
    writeWABFields(*anna, annaTexts);
    // The name is first name, blank, last name. The blank stays when the last name is empty.
    EXPECT_EQ(u"Anna ", WABFieldMap::displayName(annaTexts));
}

// An entry saved twice in a row writes the same comment both times,
// whatever its anniversary time holds around its digits: the tag keeps
// exactly what reads back from it.
TEST_F(MappingTest, SavingTwiceGivesTheSameComment) {
    // Reading trims blanks around the time, so the first save must already write the trimmed form.
    // The order matters in "9:00 \r ": trimming first would stop at the line character, and
    // leaving that out afterwards would bare another blank, which the second save would lose. The
    // last two times come down to nothing, so their reminder goes too and the tag holds just VIP.
    for (const std::u16string time : {u"9:00\r  ", u"9:00 \r ", u" \n9:00", u"\r  ", u"  "}) {
        auto entry = entryWith(PCContactStore::WAB, {{"Anniversary Time", time}, {"Anniversary Reminder", u"true"},
                                                     {"VIP", u"true"}, {"Comment", u"note"}});
        WABContactTexts first;
        writeWABFields(*entry, first);
        auto back = freshEntry(PCContactStore::WAB);
        readWABFields(*back, first);
        WABContactTexts second;
        writeWABFields(*back, second);
        // Compared as UTF-8 so that a difference shows as readable text.
        EXPECT_EQ(WideToUtf8(first.comment), WideToUtf8(second.comment)) << WideToUtf8(time);
    }
}

// A comment whose tags nest is left with none once the entry holds no tag
// values: taking out the inner tags joins their remains into new ones.
TEST_F(MappingTest, ClearingTheTagRemovesNestedTagsWhole) {
    // Three rounds are needed. The innermost tag goes first and leaves "[Q&V2:a;[Q&V2:b;;c];d]",
    // then "[Q&V2:a;;d]", then nothing. A single pass would leave text that is a complete tag and
    // would be read as one next time.
    auto entry = entryWith(PCContactStore::WAB, {{"Comment", u"[Q&V2:a;[Q&V2:b;[Q&V2:;;;;];c];d]"}});
    WABContactTexts texts;
    writeWABFields(*entry, texts);
    EXPECT_EQ(u"", texts.comment);
}

TEST_F(MappingTest, ReadingMakesAnUnchangedEntryModified) {
    auto entry = freshEntry(PCContactStore::WAB);
    // Set by hand so that the state seen at the end can only come from the reading.
    entry->setState(DS::Unchanged);
    // The texts are all empty, and still the entry counts as changed, because reading sets the
    // properties without asking whether the values differ.
    readWABFields(*entry, WABContactTexts{});
    EXPECT_EQ(DS::Modified, entry->state());
}

// The tables reach the texts through member pointers, so a member listed twice or left out would
// compile without complaint. The sizes and the loops together catch both.
TEST(FieldMapTest, TablesCoverEveryTextOnce) {
    EXPECT_EQ(14u, WABFieldMap::textFields().size());
    // One more than WAB, for the second business number.
    EXPECT_EQ(15u, OutlookFieldMap::textFields().size());
    WABContactTexts wab;
    for (const auto& field : WABFieldMap::textFields()) {
        // The low 16 bits of a MAPI property tag hold the type, and every entry must have the
        // Unicode text type, whatever property the upper bits select.
        EXPECT_EQ(0x001Fu, field.tag & 0xFFFF);
        // Each text is filled once visited, so a member that the table lists twice is found
        // already filled the second time.
        EXPECT_TRUE((wab.*field.text).empty());
        wab.*field.text = u"x";
    }
    // Still empty after the loop, so the date is not in the table. With the 14 different members
    // filled above, that accounts for the 15 texts set in wabContact.
    EXPECT_EQ(u"", wab.anniversaryDate);  // the one text that is no text property
    OutlookContactTexts outlook;
    for (const auto& field : OutlookFieldMap::textFields()) {
        // The property name in the message tells which entry of the table points to a member
        // already seen.
        EXPECT_TRUE((outlook.*field.text).empty()) << field.property;
        outlook.*field.text = u"x";
    }
    EXPECT_EQ(u"", outlook.anniversaryDate);
}

}  // namespace
