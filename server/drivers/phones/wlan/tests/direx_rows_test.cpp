// The statistic and the entry rows of the directory exchange.
#include <gtest/gtest.h>

#include "comm/ByteBuffer.h"
#include "core/DSException.h"
#include "wlan/DirExProtocol.h"
#include "wlan/DirExRows.h"

using comm::ByteBuffer;

namespace {

using namespace wlan;

// What the driver knows of a handset once its statistic is read. The table starts from the default
// number columns, and buildStatisticSchema then fills the schema, the column list and the kinds
// together. Rows are read and written with all three, so a test takes them from the same Handset.
struct Handset {
    explicit Handset(const std::u16string& statistic) { buildStatisticSchema(statistic, schema, columns, table); }

    // Sets up an entry with the schema's fields, all null until a row is parsed or a value set.
    DS::Entry entry() const {
        DS::Entry e;
        e.initValues(schema);
        return e;
    }

    DS::Schema schema;
    std::vector<std::string> columns;
    NumberColumnTable table = defaultNumberColumns();
};

// Gives the same empty text for a null field and an empty one; tests that need the difference ask
// isNull().
std::u16string value(const DS::Entry& entry, const std::string& field) {
    std::u16string text;
    entry.getOrEmpty(field, text);
    return text;
}

// The second line gives the lengths per column. "20,20,0" lists one for each number kind 0, 1 and
// 2; the zero means that the handset has no numbers of kind 2.
const std::u16string kSmall = u"Name\tNumberHome\tTypeHome\tGroup\r\n20\t20,20,0\t1\t1";

// NumberHome splits into one property per kind with a length, here Inter and Ip but not Uri.
// TypeHome stays a column without a property of its own, because the kind is expressed by which
// property is filled. Group is renamed to VIP. NumberOffice is not in the statistic, so its kinds
// stay empty.
TEST(DirExStatistic, ColumnsBecomePropertiesOnePerNumberKind) {
    Handset h(kSmall);
    EXPECT_EQ(h.columns, (std::vector<std::string>{"Name", "NumberHome", "TypeHome", "VIP"}));
    std::vector<std::string> fields;
    h.schema.fieldNames(fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"Name", "NumberHomeInter", "NumberHomeIp", "VIP"}));
    EXPECT_EQ(h.schema.field("Name").typeName(), "NameType");
    EXPECT_EQ(h.schema.types().get("NameType").maxLength(), 20);
    EXPECT_EQ(h.schema.types().get("NumberHomeIpType").maxLength(), 20);
    EXPECT_EQ(h.schema.types().get("VIPType").maxLength(), 1);
    EXPECT_EQ(findNumberColumn(h.table, "NumberHome")->kinds, (std::set<int>{0, 1}));
    EXPECT_TRUE(findNumberColumn(h.table, "NumberOffice")->kinds.empty());
}

// In order: no line of lengths, two names against one length, a length that is not a number, and a
// column without a name.
TEST(DirExStatistic, MalformedStatisticsAreRefused) {
    const struct {
        std::u16string text;
        const char* error;
    } cases[] = {
        {u"Name\tNumberHome", "Parsing ST_DIREX_STATISTIC_RESPONSE error - 2 rows needed"},
        {u"Name\tCity\r\n20", "Parsing ST_DIREX_STATISTIC_RESPONSE error - first row length must be equal to second one"},
        {u"Name\r\nabc", "boost::bad_lexical_cast at write_entry_send"},
        {u"\tCity\r\n20\t20", "field name can't be zero length"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that nothing of a refused statistic carries over into the next.
        DS::Schema schema;
        std::vector<std::string> columns;
        NumberColumnTable table = defaultNumberColumns();
        try {
            buildStatisticSchema(c.text, schema, columns, table);
            ADD_FAILURE() << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Type 1 sends the number to NumberHomeIp and leaves NumberHomeInter null. Writing reverses this:
// the filled property yields both the number and its type.
TEST(DirExRows, RowReadAndWrittenBackUnchanged) {
    Handset h(kSmall);
    DS::Entry entry = h.entry();
    parseEntryRows(u"Anna\t0301234\t1\t1\r\n", entry, h.columns, h.table);
    EXPECT_EQ(value(entry, "Name"), u"Anna");
    EXPECT_TRUE(entry.isNull("NumberHomeInter"));
    EXPECT_EQ(value(entry, "NumberHomeIp"), u"0301234");
    EXPECT_EQ(value(entry, "VIP"), u"1");
    EXPECT_EQ(formatEntryRow(entry, h.columns, h.table), u"Anna\t0301234\t1\t1\r\n");

    DS::Entry noNumber = h.entry();
    parseEntryRows(u"Bert\t\t0\t0", noNumber, h.columns, h.table);  // no CR LF at the end
    // With neither number present the type still has to be written, and it falls back to 0, the
    // first kind of the column.
    noNumber.setNull("NumberHomeInter");
    EXPECT_EQ(formatEntryRow(noNumber, h.columns, h.table), u"Bert\t\t0\t0\r\n");
}

TEST(DirExRows, EmptyTextLeavesTheEntryAndShortRowsAreRefused) {
    Handset h(kSmall);
    DS::Entry entry = h.entry();
    parseEntryRows(u"", entry, h.columns, h.table);
    EXPECT_TRUE(entry.isNull("Name"));
    EXPECT_TRUE(entry.isNull("VIP"));
    try {
        // Three texts against four columns. The row is refused rather than filled up, since a
        // missing column would shift the meaning of those after it.
        parseEntryRows(u"Anna\t0301234\t1\r\n", entry, h.columns, h.table);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "number of entries in row not equal to schema");
    }
    // The count is right here, but the type "x" is not a number.
    EXPECT_THROW(parseEntryRows(u"Anna\t0301234\tx\t1", entry, h.columns, h.table), std::runtime_error);
}

// A kind registered without kind 0 before it is still found by the writer.
TEST(DirExRows, NumberOfTheOnlyRegisteredKindIsWritten) {
    // The lengths "0,20" leave out kind 0 and register kind 1 alone. The writer therefore has to
    // go through the registered kinds instead of starting at 0, and the type stays 1 even when the
    // number is null.
    Handset h(u"Name\tNumberHome\tTypeHome\r\n20\t0,20\t1");
    EXPECT_EQ(findNumberColumn(h.table, "NumberHome")->kinds, (std::set<int>{1}));
    DS::Entry entry = h.entry();
    entry.set("Name", u"Anna");
    entry.set("NumberHomeIp", u"sip:anna");
    EXPECT_EQ(formatEntryRow(entry, h.columns, h.table), u"Anna\tsip:anna\t1\r\n");
    entry.setNull("NumberHomeIp");
    EXPECT_EQ(formatEntryRow(entry, h.columns, h.table), u"Anna\t\t1\r\n");
}

// Parsing an empty number of type 0 must not tie the entry to that kind. Once an Ip number is set,
// the writer passes over the empty Inter one and writes type 1.
TEST(DirExRows, LaterKindWithANumberWinsOverAnEmptyEarlierOne) {
    Handset h(kSmall);
    DS::Entry entry = h.entry();
    parseEntryRows(u"Anna\t\t0\t0\r\n", entry, h.columns, h.table);
    entry.set("NumberHomeIp", u"0301234");
    EXPECT_EQ(formatEntryRow(entry, h.columns, h.table), u"Anna\t0301234\t1\t0\r\n");
}

// Tab and CR LF separate columns and rows, so a value containing them would break the row apart.
// Each such character becomes one blank: "\r\n" gives two, and the "\n" after Berlin gives one
// that survives the reading back.
TEST(DirExRows, TabsAndLineEndsInValuesBecomeBlanks) {
    Handset h(u"Name\tStreet\tCity\r\n20\t40\t20");
    DS::Entry entry = h.entry();
    entry.set("Name", u"Anna\tB.");
    entry.set("Street", u"Hauptstr. 1\r\nHinterhaus");
    entry.set("City", u"Berlin\n");
    const std::u16string row = formatEntryRow(entry, h.columns, h.table);
    EXPECT_EQ(row, u"Anna B.\tHauptstr. 1  Hinterhaus\tBerlin \r\n");
    DS::Entry back = h.entry();
    parseEntryRows(row, back, h.columns, h.table);
    EXPECT_EQ(value(back, "City"), u"Berlin ");
}

// One reader for many rows, placing the texts by the schema's field list as
// a download does; each row as parseEntryRows reads it on its own.
TEST(DirExRows, OneReaderReadsEveryRowOfAPhoneBook) {
    Handset h(kSmall);
    EntryRowReader reader(h.columns, h.table, h.schema.fields());
    // The expected texts per row, or the error. Carl's type 2 is tolerated because there is no
    // number to place; Dora's has one, and this schema has no NumberHomeUri to take it.
    const struct {
        std::u16string row;
        std::u16string name, inter, ip, vip;
        const char* error;
    } cases[] = {
        {u"Anna\t0301234\t1\t1\r\n", u"Anna", u"", u"0301234", u"1", nullptr},
        {u"Bert\t0407\t0\t0", u"Bert", u"0407", u"", u"0", nullptr},
        {u"Carl\t\t2\t1\r\n", u"Carl", u"", u"", u"1", nullptr},  // an empty number of an unknown kind
        {u"Dora\t089\t2\t1\r\n", u"Dora", u"", u"", u"", "No such field found: NumberHomeUri"},
        {u"Emil\t089\t1x\t1\r\n", u"", u"", u"", u"", "boost::bad_lexical_cast at convertTypes"},
    };
    for (const auto& c : cases) {
        DS::Entry read = h.entry();
        DS::Entry parsed = h.entry();
        std::string error = "none", parsedError = "none";
        try {
            reader.read(c.row, read);
        } catch (const std::exception& e) {
            error = e.what();
        }
        try {
            parseEntryRows(c.row, parsed, h.columns, h.table);
        } catch (const std::exception& e) {
            parsedError = e.what();
        }
        // The reader must match the expected outcome and parseEntryRows must match the reader,
        // error text included.
        EXPECT_EQ(error, c.error ? c.error : "none");
        EXPECT_EQ(parsedError, error);
        // Compared after a failure too, so both must leave an entry equally filled when a row
        // breaks off. The texts themselves are checked only for rows that succeed.
        for (const char* field : {"Name", "NumberHomeInter", "NumberHomeIp", "VIP"})
            EXPECT_EQ(read.isNull(field), parsed.isNull(field)) << field;
        if (c.error) continue;
        EXPECT_EQ(value(read, "Name"), c.name);
        EXPECT_EQ(value(read, "NumberHomeInter"), c.inter);
        EXPECT_EQ(value(read, "NumberHomeIp"), c.ip);
        EXPECT_EQ(value(read, "VIP"), c.vip);
    }
}

// One writer for many entries, taking their texts by the schema's field
// list as an upload does; an entry without one of its fields is written
// field by field and fails as formatEntryRow does.
TEST(DirExRows, OneWriterWritesEveryEntryOfAPhoneBook) {
    Handset h(kSmall);
    EntryRowWriter writer(h.columns, h.table, h.schema.fields());
    // A null pointer means that the field is not set at all. Bert has both numbers, and the lower
    // kind wins: 0407 is written with type 0 and 0408 is not. Without any number the type is 0,
    // and a null VIP becomes an empty text.
    const struct {
        const char16_t *name, *inter, *ip, *vip;
        std::u16string row;
    } cases[] = {
        {u"Anna", nullptr, u"0301234", u"1", u"Anna\t0301234\t1\t1\r\n"},
        {u"Bert", u"0407", u"0408", u"0", u"Bert\t0407\t0\t0\r\n"},
        {u"Carl\tB.", u"", nullptr, nullptr, u"Carl B.\t\t0\t\r\n"},
        {nullptr, nullptr, nullptr, nullptr, u"\t\t0\t\r\n"},
    };
    for (const auto& c : cases) {
        DS::Entry entry = h.entry();
        const std::pair<const char*, const char16_t*> values[] = {
            {"Name", c.name}, {"NumberHomeInter", c.inter}, {"NumberHomeIp", c.ip}, {"VIP", c.vip}};
        for (const auto& [field, text] : values)
            if (text) entry.set(field, text);
        EXPECT_EQ(writer.write(entry), c.row);
        EXPECT_EQ(formatEntryRow(entry, h.columns, h.table), c.row);
    }
    // An entry whose schema knows only Name. The columns still ask for a home number, so the first
    // property found missing is NumberHomeInter.
    DS::Schema smaller;
    smaller.types().add("NameType", u"", 20);
    smaller.addField("Name", "NameType");
    DS::Entry other;
    other.initValues(smaller);
    other.set("Name", u"Dora");
    // The unary plus turns each lambda into a plain function pointer; both then have one type and
    // can stand in the same list.
    for (auto* write : {+[](EntryRowWriter& w, const DS::Entry& e, const Handset&) { w.write(e); },
                        +[](EntryRowWriter&, const DS::Entry& e, const Handset& handset) {
                            formatEntryRow(e, handset.columns, handset.table);
                        }}) {
        try {
            write(writer, other, h);
            ADD_FAILURE();
        } catch (const DS::ENoSuchFieldFound& e) {
            EXPECT_STREQ(e.what(), "No such field found: NumberHomeInter");
        }
    }
}

// A column that is neither in the number table nor in the entry's schema must fail, not be written
// as an empty text.
TEST(DirExRows, PropertyMissingFromTheSchemaFails) {
    Handset h(kSmall);
    std::vector<std::string> columns = h.columns;
    columns.push_back("Unknown");
    EXPECT_THROW(formatEntryRow(h.entry(), columns, h.table), DS::ENoSuchFieldFound);
}

// A close message is 14 bytes, 12 of header and a 2-byte reason, and counts as one only with a
// reason of closing: the same message with kLogonFailed does not.
TEST(DirExProtocol, CloseMessages) {
    EXPECT_TRUE(isCloseMessage(buildCloseMessage(kCloseByHandset)));
    EXPECT_TRUE(isCloseMessage(buildCloseMessage(kCloseByPc)));
    EXPECT_FALSE(isCloseMessage(buildCloseMessage(kLogonFailed)));
    const ByteBuffer close = buildCloseMessage(kCloseByPc);
    EXPECT_EQ(close.size(), 14);
    // One byte short, so the reason is incomplete and the message must not be taken for a close.
    ByteBuffer cut(13);
    cut.copyFrom(close, 13, 0, 0);
    EXPECT_FALSE(isCloseMessage(cut));
    EXPECT_EQ(numberKindSuffix(0), "Inter");
    EXPECT_EQ(numberKindSuffix(2), "Uri");
    // A kind without a name of its own gives its number as the suffix.
    EXPECT_EQ(numberKindSuffix(7), "7");
}

}  // namespace
