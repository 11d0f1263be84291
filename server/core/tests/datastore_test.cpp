// The typed entry store.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "comm/ThreadPrimitives.h"
#include "dirvex/ABTypes.h"
#include "core/DSException.h"
#include "core/DataStore.h"

using comm::Thread;

namespace {

template <class E, class F>
std::string thrownText(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

struct ValidateCase {
    const char* type;
    std::u16string text;
    int result;
};

TEST(DataStore, TypesValidateLengthAndWholeTextPattern) {
    DS::Schema schema;
    schema.types().add("any", u"", 0);
    schema.types().add("name20", u"", 20);
    schema.types().add("digits", u"[0-9]+", 0);
    schema.types().add("short digits", u"\\d{1,3}", 4);
    schema.types().add("one char", u".", 1);
    const ValidateCase cases[] = {
        {"any", u"", ValidateOk},
        {"any", std::u16string(5000, u'x'), ValidateOk},
        {"name20", std::u16string(20, u'a'), ValidateOk},
        {"name20", std::u16string(21, u'a'), ValidateToLong},
        {"digits", u"0815", ValidateOk},
        {"digits", u"08a15", ValidateBadPattern},
        {"digits", u"", ValidateBadPattern},
        {"short digits", u"1234", ValidateBadPattern},  // the whole text must match
        {"short digits", u"12345", ValidateToLong},     // length is checked first
        {"short digits", u"123", ValidateOk},
        {"one char", u"\u00e9", ValidateOk},
        {"one char", u"\U0001D11E", ValidateToLong},  // two UTF-16 code units
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.type);
        EXPECT_EQ(schema.validate(tc.type, tc.text), tc.result);
    }
    DS::TypeDef surrogate("pair", u"^.$", 0);
    EXPECT_EQ(surrogate.validate(u"\U0001D11E"), ValidateOk);  // one code point
    DS::TypeDef broken("broken", u"([0-9]", 0);
    EXPECT_THROW(broken.validate(u"1"), boost::regex_error);
    DS::TypeDef brokenShort("broken short", u"([0-9]", 2);
    EXPECT_EQ(brokenShort.validate(u"123"), ValidateToLong);  // length is checked before the pattern is built
}

TEST(DataStore, SchemaFieldsAndTheTextsOfItsExceptions) {
    DS::Schema schema;
    schema.types().add("any", u"", 0);
    EXPECT_EQ(thrownText<DS::ETypeDefAlreadyExists>([&] { schema.types().add("any", u"x", 3); }),
              "Type definition: any already exists");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { schema.types().get("text"); }), "Type: text not found");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { schema.addField("Company", "text"); }), "Type: text not found");
    for (const char* name : {"Last Name", "First Name", "Business Number Intl"}) schema.addField(name, "any");
    EXPECT_EQ(thrownText<DS::EEntryFieldAlreadyExists>([&] { schema.addField("First Name", "any"); }),
              "Entry field : First Name already exists");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { schema.field("E-Mail"); }), "Field: E-Mail not found");
    EXPECT_EQ(schema.count(), 3);
    EXPECT_EQ(schema.field("Last Name").typeName(), "any");
    EXPECT_TRUE(schema.hasField("First Name"));
    EXPECT_FALSE(schema.hasField("first name"));
    std::vector<std::string> names{"kept"};
    schema.fieldNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Business Number Intl", "First Name", "Last Name"}));
    // All derive from the store's exception, itself a runtime error.
    EXPECT_THROW(schema.field("x"), DS::DSException);
    EXPECT_THROW(schema.field("x"), std::runtime_error);
}

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        store.schema().types().add("any", u"", 0);
        store.schema().types().add("digits", u"[0-9]*", 0);
        store.schema().addField("Last Name", "any");
        store.schema().addField("First Name", "any");
        store.schema().addField("Number", "digits");
    }
    DS::DataStore store;
};

TEST_F(Store, InsertStoresTypedNullValuesUnderFreshIdsInStateNew) {
    DS::Entry detached;
    EXPECT_EQ(detached.id(), -1);
    EXPECT_EQ(detached.state(), DS::Unchanged);
    auto first = store.insert(detached);
    auto second = store.insert(detached);
    EXPECT_EQ(first->id(), 0);
    EXPECT_EQ(second->id(), 1);
    EXPECT_EQ(first->state(), DS::New);
    for (const char* field : {"Last Name", "First Name", "Number"}) {
        EXPECT_TRUE(first->isNull(field));
        EXPECT_EQ(first->value(field).type(), field == std::string("Number") ? "digits" : "any");
    }
    std::u16string text = u"old";
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { first->get("Last Name", text); }),
              "Value is null");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { first->set("Company", u"x"); }),
              "No such field found: Company");
    first->getOrEmpty("Last Name", text);
    EXPECT_EQ(text, u"");

    // An id that is free is kept; one that is taken is replaced.
    auto own = store.insert(DS::Entry(7));
    auto clash = store.insert(DS::Entry(7));
    EXPECT_EQ(own->id(), 7);
    EXPECT_EQ(clash->id(), 2);
    EXPECT_EQ(store.newEntry()->id(), 3);
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { store.entry(99); }), "Entry:  not found");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { store.removeEntry(99); }), "Entry:  not found");
}

TEST_F(Store, SetMakesUnchangedEntriesModifiedAndKeepsNewOnes) {
    auto entry = store.newEntry();
    entry->set("Last Name", u"Smith");
    EXPECT_EQ(entry->state(), DS::New);
    entry->setState(DS::Unchanged);
    entry->set("First Name", u"");
    EXPECT_EQ(entry->state(), DS::Modified);
    std::u16string text;
    entry->get("Last Name", text);
    EXPECT_EQ(text, u"Smith");
    EXPECT_FALSE(entry->isNull("First Name"));  // the empty text is a value
    entry->setNull("First Name");
    EXPECT_TRUE(entry->isNull("First Name"));
    entry->setState(DS::Deleted);
    entry->set("Last Name", u"Jones");
    EXPECT_EQ(entry->state(), DS::Deleted);
}

// Texts of all fields at once: by position for the schema's own field list,
// by name for any other list, and an entry typed before a field was added
// lacks that field as it does for a single look-up.
TEST_F(Store, TextsOfManyFieldsAreReadAndWrittenByPositionOrByName) {
    const auto fields = store.schema().fields();  // First Name, Last Name, Number
    auto entry = store.newEntry();
    entry->setState(DS::Unchanged);
    entry->setTexts(*fields, DS::Entry::Texts(fields->size()));
    EXPECT_EQ(entry->state(), DS::Unchanged);  // nothing set, nothing changed
    entry->setTexts(*fields, DS::Entry::Texts{u"Ann", std::nullopt, u""});
    EXPECT_EQ(entry->state(), DS::Modified);
    EXPECT_EQ(entry->value("First Name").get(), u"Ann");
    EXPECT_TRUE(entry->isNull("Last Name"));
    EXPECT_EQ(entry->value("Number").get(), u"");

    DS::Entry::Texts read{u"stale", u"stale", std::nullopt, u"extra"};
    entry->getTexts(*fields, read);
    EXPECT_EQ(read, (DS::Entry::Texts{u"Ann", std::nullopt, u""}));

    const DS::FieldList reordered{(*fields)[2], (*fields)[0]};
    entry->setTexts(reordered, DS::Entry::Texts{u"42", u"Bo"});
    entry->getTexts(reordered, read);
    EXPECT_EQ(read, (DS::Entry::Texts{u"42", u"Bo"}));

    // A new entry enters the store with its texts already set.
    auto filled = store.newEntry(*fields, DS::Entry::TextViews{u"Cy", std::nullopt, u"7"});
    EXPECT_EQ(filled->state(), DS::New);
    EXPECT_EQ(filled->id(), entry->id() + 1);
    filled->getTexts(*fields, read);
    EXPECT_EQ(read, (DS::Entry::Texts{u"Cy", std::nullopt, u"7"}));

    // An entry made from one block of texts, each value where its span says,
    // with units between them that no value refers to; a change after it
    // reads back as with any other entry.
    const std::u16string block = u"0815|Cy|unused";
    DS::Entry made(-1, fields, block, DS::Entry::Spans{{5, 2}, {}, {0, 4}});
    EXPECT_EQ(made.state(), DS::New);
    made.getTexts(*fields, read);
    EXPECT_EQ(read, (DS::Entry::Texts{u"Cy", std::nullopt, u"0815"}));
    made.setTexts(*fields, DS::Entry::Texts{std::u16string(80, u'x'), u"Li", std::nullopt});
    made.getTexts(*fields, read);
    EXPECT_EQ(read, (DS::Entry::Texts{std::u16string(80, u'x'), u"Li", u"0815"}));
    // Spans that do not fit the fields or the block are refused.
    for (const DS::Entry::Spans& bad : {DS::Entry::Spans{{5, 2}, {}}, DS::Entry::Spans{{5, 2}, {}, {12, 3}},
                                        DS::Entry::Spans{{15, 0}, {}, {}}}) {
        EXPECT_THROW(DS::Entry(-1, fields, block, bad), std::invalid_argument);
    }
    EXPECT_NO_THROW(DS::Entry(-1, fields, block, DS::Entry::Spans{{14, 0}, {}, {11, 3}}));

    store.schema().addField("Company", "any");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { entry->getTexts(*store.schema().fields(), read); }),
              "No such field found: Company");
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>(
                  [&] { entry->setTexts(*store.schema().fields(), DS::Entry::Texts(4, u"x")); }),
              "No such field found: Company");
}

TEST_F(Store, RetypingKeepsOnlyTextsThatStillValidate) {
    auto entry = store.newEntry();
    entry->set("Number", u"12a");  // set does not validate
    entry->set("Last Name", u"Smith");
    auto good = store.newEntry();
    good->set("Number", u"0815");
    auto copy = store.insert(*entry);
    auto goodCopy = store.insert(*good);
    EXPECT_TRUE(copy->isNull("Number"));
    EXPECT_EQ(copy->value("Last Name").get(), u"Smith");
    EXPECT_EQ(goodCopy->value("Number").get(), u"0815");

    DS::Value value(DS::Name("any"));
    value.set(u"12a");
    value.setType(store.schema(), DS::Name());  // no type: unchanged
    EXPECT_EQ(value.get(), u"12a");
    value.setType(store.schema(), DS::Name("digits"));  // another type empties it
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { value.get(); }), "Value is null");
}

// Texts replaced by shorter and longer ones, emptied and set again read back
// as last set, in the entry and in copies of it, however often that goes on.
TEST_F(Store, ReplacedTextsReadBackAsLastSet) {
    struct Step {
        const char* field;
        std::optional<std::u16string> text;  // nullopt: setNull
    };
    const Step steps[] = {
        {"Last Name", u"Lindqvist"},
        {"First Name", u"Annika"},
        {"Last Name", u"Li"},                      // shorter
        {"First Name", u"Annika-Sofia Margareta"}, // longer, the last text
        {"Last Name", u"Lindqvist-Berggren"},      // longer, not the last
        {"Last Name", std::nullopt},
        {"Number", u"0815"},
        {"First Name", u""},
        {"Last Name", std::u16string(100, u'x')},
        {"Last Name", u"y"},
        {"Number", std::nullopt},
        {"First Name", std::u16string(70, u'\u00e9')},
    };
    auto entry = store.newEntry();
    std::map<std::string, std::optional<std::u16string>> expected;
    for (int round = 0; round < 3; ++round) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(step.field) + " in round " + std::to_string(round));
            if (step.text)
                entry->set(step.field, *step.text);
            else
                entry->setNull(step.field);
            expected[step.field] = step.text;
            const DS::Entry copy(*entry);
            for (const auto& [field, text] : expected) {
                for (const DS::Entry* e : {static_cast<const DS::Entry*>(entry.get()), &copy}) {
                    EXPECT_EQ(e->isNull(field), !text);
                    if (text) {
                        EXPECT_EQ(e->value(field).get(), *text);
                    }
                }
            }
        }
    }
}

// An entry from a store with another schema: its texts stay where the type
// is the same and the text validates, other fields of its own stay as they
// are, and the fields it lacks are added empty.
TEST_F(Store, InsertingAnEntryOfAnotherSchemaKeepsWhatStillFits) {
    DS::DataStore other;
    other.schema().types().add("any", u"", 0);
    for (const char* field : {"Extra", "Last Name", "Number"}) other.schema().addField(field, "any");
    auto foreign = other.newEntry();
    foreign->set("Extra", u"kept");
    foreign->set("Last Name", u"Smith");
    foreign->set("Number", u"12");  // "any" there, "digits" here
    auto stored = store.insert(*foreign);
    EXPECT_EQ(stored->value("Extra").get(), u"kept");
    EXPECT_EQ(stored->value("Extra").type(), "any");
    EXPECT_EQ(stored->value("Last Name").get(), u"Smith");
    EXPECT_TRUE(stored->isNull("Number"));  // another type empties it
    EXPECT_EQ(stored->value("Number").type(), "digits");
    EXPECT_TRUE(stored->isNull("First Name"));
    stored->set("Number", u"0815");
    EXPECT_EQ(store.insert(*stored)->value("Number").get(), u"0815");  // same type and valid
    EXPECT_EQ(foreign->value("Number").get(), u"12");  // the original is untouched
}

TEST_F(Store, StatesAreSelectedByMasksAndCommitErasesTheDeleted) {
    const DS::EntryState states[] = {DS::Unchanged, DS::Modified, DS::New, DS::Deleted};
    for (auto state : states) store.newEntry()->setState(state);  // ids 0..3
    struct MaskCase {
        std::uint16_t mask;
        std::vector<int> ids;
    };
    const MaskCase masks[] = {{7, {0, 1, 2}}, {6, {1, 2}}, {8, {3}}, {14, {1, 2, 3}}, {15, {0, 1, 2, 3}}};
    std::vector<int> ids{42};
    for (const auto& tc : masks) {
        SCOPED_TRACE(tc.mask);
        store.idents(ids, tc.mask);
        EXPECT_EQ(ids, tc.ids);
        std::vector<DS::EntryPtr> entries{store.entry(0)};
        store.entries(entries, tc.mask);
        ids.clear();
        for (const auto& entry : entries) ids.push_back(entry->id());
        EXPECT_EQ(ids, tc.ids);
    }
    EXPECT_EQ(store.removeEntriesInState(static_cast<DS::EntryState>(6)), 0);  // equality, not a mask

    std::vector<int> erased{9};
    store.commit(erased);
    EXPECT_EQ(erased, std::vector<int>{3});
    EXPECT_FALSE(store.hasEntry(3));
    store.idents(ids, 15);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    store.idents(ids, DS::Unchanged);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));

    EXPECT_THROW(store.setStates({0, 99, 1}, DS::Deleted), DS::ENoSuchFieldFound);
    EXPECT_EQ(store.entry(0)->state(), DS::Deleted);
    EXPECT_EQ(store.entry(1)->state(), DS::Unchanged);
    store.setStates({2, 1}, DS::New);  // in any order
    EXPECT_EQ(store.entry(1)->state(), DS::New);
    EXPECT_EQ(store.entry(2)->state(), DS::New);
    store.setAllStates(DS::Modified);
    EXPECT_EQ(store.removeEntriesInState(DS::Modified), 3);
    EXPECT_EQ(store.newEntry()->id(), 4);  // ids are not reused
    store.newEntry()->setState(DS::Deleted);
    store.acceptChanges();
    store.idents(ids, 15);
    EXPECT_EQ(ids, std::vector<int>{4});
}

// Drivers remove entries one by one (an upload the ones it deleted on the
// handset, a failed download the ones it read): the rest keep their order
// and states, and a removed id may be stored again.
TEST_F(Store, EntriesRemovedOneByOneLeaveTheRestAsTheyWere) {
    for (int i = 0; i < 12; ++i) store.newEntry()->setState(i % 3 == 0 ? DS::Modified : DS::Unchanged);
    std::vector<int> ids;
    auto expectIds = [&](std::uint16_t mask, const std::vector<int>& expected) {
        store.idents(ids, mask);
        EXPECT_EQ(ids, expected);
        std::vector<DS::EntryPtr> entries;
        store.entries(entries, mask);
        ids.clear();
        for (const auto& entry : entries) ids.push_back(entry->id());
        EXPECT_EQ(ids, expected);
    };
    for (int id : {1, 4, 5, 7, 8, 10, 11}) store.removeEntry(id);
    expectIds(15, {0, 2, 3, 6, 9});
    expectIds(DS::Modified, {0, 3, 6, 9});
    for (int id : {1, 4, 11}) {
        EXPECT_FALSE(store.hasEntry(id));
        EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { store.entry(id); }), "Entry:  not found");
        EXPECT_EQ(thrownText<DS::ENoSuchFieldFound>([&] { store.removeEntry(id); }), "Entry:  not found");
    }
    EXPECT_THROW(store.setStates({0, 4}, DS::New), DS::ENoSuchFieldFound);
    EXPECT_EQ(store.entry(0)->state(), DS::New);

    EXPECT_EQ(store.addEntry(4)->id(), 4);  // a removed id is free again
    EXPECT_EQ(store.insert(DS::Entry(9))->id(), 12);  // a held one is not
    EXPECT_EQ(store.newEntry()->id(), 13);
    store.setStates({2, 3, 4, 6, 9}, DS::Deleted);
    expectIds(DS::Deleted, {2, 3, 4, 6, 9});
    store.removeEntry(6);
    EXPECT_EQ(store.removeEntriesInState(DS::New), 3);  // 0, 12, 13
    std::vector<int> erased;
    store.commit(erased);
    EXPECT_EQ(erased, (std::vector<int>{2, 3, 4, 9}));
    expectIds(15, {});
    EXPECT_EQ(store.addEntry(6)->id(), 6);
    for (int i = 0; i < 3; ++i) store.newEntry();  // 14, 15, 16
    store.removeEntry(15);
    EXPECT_EQ(store.insert(DS::Entry(15))->id(), 15);
    expectIds(DS::New, {6, 14, 15, 16});
}

// Every download clears the store on the driver thread while the apartment
// may be reading an entry: the reader keeps what it holds.
TEST_F(Store, AnEntryHeldByAReaderSurvivesItsRemovalOnAnotherThread) {
    for (int i = 0; i < 200; ++i) store.newEntry()->set("Last Name", u"Name " + std::u16string(1, u'a' + i % 26));
    auto held = store.entry(5);
    DS::Entry other;  // entries enter the store complete
    other.initValues(store.schema());
    other.set("Last Name", u"Other");
    std::atomic<bool> done{false};
    Thread clearer([&] {
        for (int round = 0; round < 20; ++round) {
            store.setAllStates(DS::Deleted);
            store.acceptChanges();
            for (int i = 0; i < 50; ++i) store.insert(other);
            store = DS::DataStore(store);
        }
        done = true;
    });
    std::vector<int> ids;
    std::u16string text;
    while (!done) {
        store.idents(ids, 7);
        for (int id : ids) {
            try {
                auto entry = store.entry(id);
                entry->getOrEmpty("Last Name", text);
                EXPECT_FALSE(text.empty());
            } catch (const DS::ENoSuchFieldFound&) {
                // erased between idents and entry: the caller's lookup error
            }
        }
        held->getOrEmpty("Last Name", text);
        EXPECT_EQ(text, u"Name f");
        EXPECT_EQ(store.schema().field("Number").typeName(), "digits");
    }
    clearer.join();
    EXPECT_FALSE(store.hasEntry(5));
    EXPECT_EQ(held->id(), 5);
}

TEST_F(Store, CopiesInOppositeDirectionsDoNotBlockEachOther) {
    store.newEntry()->set("Last Name", u"A");
    DS::DataStore other(store);
    EXPECT_EQ(other.entry(0)->value("Last Name").get(), u"A");
    other.entry(0)->set("Last Name", u"B");  // deep: the original keeps its text
    EXPECT_EQ(store.entry(0)->value("Last Name").get(), u"A");
    Thread forth([&] {
        for (int i = 0; i < 500; ++i) store = other;
    });
    for (int i = 0; i < 500; ++i) other = store;
    forth.join();
    EXPECT_EQ(store.schema().count(), 3);
}

}  // namespace

namespace {

TEST(DataStoreIds, InsertSkipsIdsThatEntriesStoredUnderTheirOwnIdsHold) {
    DS::DataStore store;
    store.addEntry(0);
    store.addEntry(1);
    auto first = store.insert(DS::Entry(-1));
    auto second = store.insert(DS::Entry(-1));
    EXPECT_EQ(first->id(), 2);
    EXPECT_EQ(second->id(), 3);
}

}  // namespace
