// The entry copy mapping against the fake address-book server: each case
// copies source entries into a target provider and compares the target's
// whole entries afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ViewsTestSupport.h"
#include "logic/IKTLConfig.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"

using namespace dirvex;
using namespace fakedirvex;
using namespace pellion;
using namespace viewstest;
using platform::ComPtr;

namespace {

// A whole PC entry as the tests write it.
Values pcEntry(const char16_t* first, const char16_t* last) {
    // Company and Comment have no counterpart in handsetEntry, so comparing whole entries also
    // shows that they were not carried over. The three numbers use different suffixes (Intl, Ip,
    // Uri) to cover each kind of number property.
    return {{u"First Name", first},
            {u"Last Name", last},
            {u"Private Number Intl", u"+49 30 1111"},
            {u"Business Number Ip", u"0302222"},
            {u"Mobile Number Uri", u"sip:anna@example.org"},
            {u"E-Mail", u"anna@example.org"},
            {u"Department", u"Sales"},
            {u"Business Street", u"Hauptstr. 1"},
            {u"Business Postal Code", u"10115"},
            {u"Business City", u"Berlin"},
            {u"VIP", u"1"},
            {u"Anniversary Date", u"2001-02-03"},
            {u"Anniversary Time", u"08:00"},
            {u"Anniversary Reminder", u"1"},
            {u"Company", u"Never copied"},
            {u"Comment", u"Never copied"}};
}

// The same person on a handset after the copy.
Values handsetEntry(const char16_t* first, const char16_t* last) {
    // Must be kept in step with pcEntry: a value changed there has to change here, because the
    // cases compare complete entries. ArchiveFlag is the one property without a source value; the
    // copy itself writes its "0".
    return {{u"FirstName", first},
            {u"LastName", last},
            {u"NumberHomeInter", u"+49 30 1111"},
            {u"NumberOfficeIp", u"0302222"},
            {u"NumberMobileUri", u"sip:anna@example.org"},
            {u"Email", u"anna@example.org"},
            {u"Department", u"Sales"},
            {u"Street", u"Hauptstr. 1"},
            {u"Postcode", u"10115"},
            {u"City", u"Berlin"},
            {u"VIP", u"1"},
            {u"AnniversaryDate", u"2001-02-03"},
            {u"ReminderTime", u"08:00"},
            {u"Reminder", u"1"},
            {u"ArchiveFlag", u"0"}};
}

Values with(Values values, const std::u16string& name, const std::u16string& value) {
    // Works on its own copy, so a shared entry such as anna can be varied in one case without
    // affecting the next. An existing value is replaced, a missing one added.
    values[name] = value;
    return values;
}
Values withoutValue(Values values, const std::u16string& name) {
    // Removes the name altogether instead of setting it to an empty text. In an expected entry
    // this means the target must not list the property at all.
    values.erase(name);
    return values;
}

class CopyMappingTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes first because error reports can open dialogs, and a Qt dialog needs the
        // application to exist.
        ensureApplication();
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    ComPtr<IABProvider> provider(const ProviderModel& model) {
        // Goes from the model to the COM object the logic works with, by device type and id. The
        // id matters because tests add several providers of one type. EXPECT is used since ASSERT
        // cannot leave a function that returns a value.
        ComPtr<IABProviders> providers;
        EXPECT_EQ(server->get_Providers(platform::Bstr(std::u16string_view(model.deviceType())).get(),
                                        providers.put()),
                  S_OK);
        ComPtr<IABProvider> result;
        EXPECT_EQ(providers->get_Item(model.id(), result.put()), S_OK);
        return result;
    }
    template <class Logic>
    std::shared_ptr<Logic> logic() {
        // Every logic in a test is built on the same fake server, so what one writes can be seen
        // by another and in the models.
        auto result = std::make_shared<Logic>(server);
        result->setlocalisationprovider(lp);
        return result;
    }
    // Copies the source's entries (all, in order) into the target.
    template <class Logic>
    bool copy(Logic& logic, const ProviderModel& source, const ProviderModel& target) {
        // The order of the ids is the order of copying, which decides who gets an existing entry
        // when several source entries share a name.
        return copy(logic, source, target, EntryIdCollection(source.ids()));
    }
    template <class Logic>
    bool copy(Logic& logic, const ProviderModel& source, const ProviderModel& target, const EntryIdCollection& ids) {
        // The device types come from the models, so a refusal by type is tested with the same
        // strings the providers carry. The temporary provider pointers last until the call
        // returns.
        return logic.CopyEntriesTo(source.deviceType(), provider(source).get(), target.deviceType(),
                                   provider(target).get(), ids);
    }
    std::vector<Values> entries(const ProviderModel& model) {
        std::vector<Values> result;
        // Reads the model directly and not through the logic, so the comparison does not depend on
        // the code being tested. Entries come in id order, and the expected lists must follow it.
        for (LONG id : model.ids()) result.push_back(model.values(id));
        return result;
    }

    FakeDirvex fake;
    // Declared after fake because its initialiser calls fake.server(); members are initialised in
    // the order they are declared.
    ComPtr<IABServer> server = fake.server();
    std::shared_ptr<LocalisationProvider> lp = keyCaptions();
    // Answers error dialogs while the test runs, so an unexpected error shows up as a count
    // instead of a dialog waiting for input.
    Reports reports;
};

// Runs each row as a separate copy and compares every handset entry afterwards, so a property
// written by mistake fails as surely as one that is missing.
TEST_F(CopyMappingTest, PCEntriesIntoAHandset) {
    struct Case {
        const char* name;
        // Each case has its own schemas, because a missing property or a shorter length on either
        // side changes both the matching and what is written.
        SchemaSpec pcSchema, handsetSchema;
        // The after list holds the earlier entries first and the added ones behind them. An
        // updated entry keeps the spelling of its handset names, which is why some expectations
        // are in capitals or lower case.
        std::vector<Values> pcEntries, handsetBefore, handsetAfter;
        // True where entries were copied; the empty selection is the one case that expects false.
        bool result;
    };
    const Values anna = pcEntry(u"Anna", u"Meyer-Lansky-Q");  // a 14-character last name
    // Lengths count UTF-16 units. "Meyer-Lansky-Q" at length 10 becomes "Meyer-Lans". "Abcd", an
    // emoji and "x" make 4 + 2 + 1 = 7 units: at length 5 the cut would fall inside the pair, so
    // only "Abcd" is left, while at length 6 the pair just fits and stays.
    const std::vector<Case> cases{
        {"a new person becomes a new entry", pcSchema(), handsetSchema(), {anna}, {},
         {handsetEntry(u"Anna", u"Meyer-Lansky-Q")}, true},
        {"names are cut to the handset's lengths", pcSchema(), withLength(handsetSchema(), u"LastName", 10), {anna},
         {}, {handsetEntry(u"Anna", u"Meyer-Lans")}, true},
        {"the same person across letter case after the cut is updated", pcSchema(),
         withLength(handsetSchema(), u"LastName", 10), {anna},
         {{{u"FirstName", u"ANNA"}, {u"LastName", u"MEYER-LANS"}, {u"ArchiveFlag", u"1"}}},
         {handsetEntry(u"ANNA", u"MEYER-LANS")}, true},
        {"an empty source number clears the target's", pcSchema(), handsetSchema(),
         {withoutValue(anna, u"Private Number Intl")},
         {{{u"FirstName", u"Anna"}, {u"LastName", u"Meyer-Lansky-Q"}, {u"NumberHomeInter", u"+1 555"}}},
         {withoutValue(handsetEntry(u"Anna", u"Meyer-Lansky-Q"), u"NumberHomeInter")}, true},
        {"a property the source does not define leaves the target's", without(pcSchema(), {u"E-Mail"}),
         handsetSchema(), {withoutValue(anna, u"E-Mail")},
         {{{u"FirstName", u"Anna"}, {u"LastName", u"Meyer-Lansky-Q"}, {u"Email", u"kept@example.org"}}},
         {with(handsetEntry(u"Anna", u"Meyer-Lansky-Q"), u"Email", u"kept@example.org")}, true},
        {"a handset without VIP gets the rest", pcSchema(), without(handsetSchema(), {u"VIP"}), {anna}, {},
         {withoutValue(handsetEntry(u"Anna", u"Meyer-Lansky-Q"), u"VIP")}, true},
        {"an A-flag 1 ends 0", pcSchema(), handsetSchema(), {anna},
         {{{u"FirstName", u"Anna"}, {u"LastName", u"Meyer-Lansky-Q"}, {u"ArchiveFlag", u"1"}}},
         {handsetEntry(u"Anna", u"Meyer-Lansky-Q")}, true},
        {"of two entries with the names the first is updated", pcSchema(), handsetSchema(), {anna},
         {{{u"FirstName", u"Anna"}, {u"LastName", u"Meyer-Lansky-Q"}},
          {{u"FirstName", u"Anna"}, {u"LastName", u"Meyer-Lansky-Q"}, {u"City", u"Bonn"}}},
         {handsetEntry(u"Anna", u"Meyer-Lansky-Q"),
          {{u"FirstName", u"Anna"}, {u"LastName", u"Meyer-Lansky-Q"}, {u"City", u"Bonn"}}},
         true},
        {"two source entries of one name make two entries", pcSchema(), handsetSchema(),
         {anna, with(anna, u"Department", u"Support")}, {},
         {handsetEntry(u"Anna", u"Meyer-Lansky-Q"),
          with(handsetEntry(u"Anna", u"Meyer-Lansky-Q"), u"Department", u"Support")},
         true},
        // A handset without the A-flag takes every entry; the flag was
        // written regardless and the copy stopped after the first.
        {"a handset without an A-flag takes every entry", pcSchema(), without(handsetSchema(), {u"ArchiveFlag"}),
         {anna, pcEntry(u"Bob", u"Berg"), pcEntry(u"Carla", u"Cruz")}, {},
         {withoutValue(handsetEntry(u"Anna", u"Meyer-Lansky-Q"), u"ArchiveFlag"),
          withoutValue(handsetEntry(u"Bob", u"Berg"), u"ArchiveFlag"),
          withoutValue(handsetEntry(u"Carla", u"Cruz"), u"ArchiveFlag")},
         true},
        // A name length of 0 is no limit when matching, as when writing.
        {"names of length 0 match whole", pcSchema(),
         withLength(withLength(handsetSchema(), u"FirstName", 0), u"LastName", 0), {anna},
         {{{u"FirstName", u"anna"}, {u"LastName", u"meyer-lansky-q"}}},
         {handsetEntry(u"anna", u"meyer-lansky-q")}, true},
        // A cut never leaves half of a surrogate pair.
        {"a cut keeps surrogate pairs whole", pcSchema(), withLength(handsetSchema(), u"LastName", 5),
         {pcEntry(u"Dana", u"Abcd\U0001F600x")}, {}, {handsetEntry(u"Dana", u"Abcd")}, true},
        {"a surrogate pair that fits stays", pcSchema(), withLength(handsetSchema(), u"LastName", 6),
         {pcEntry(u"Dana", u"Abcd\U0001F600x")}, {{{u"FirstName", u"DANA"}, {u"LastName", u"ABCD\U0001F600"}}},
         {handsetEntry(u"DANA", u"ABCD\U0001F600")}, true},
        {"nothing to copy", pcSchema(), handsetSchema(), {}, {{{u"FirstName", u"Anna"}}}, {{{u"FirstName", u"Anna"}}},
         false},
    };
    // Providers from earlier cases stay in the fake server. Each case adds its own pair and looks
    // at no other, so the repeated names and addresses do no harm: provider() finds them by id.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& pc = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", c.pcSchema);
        auto& handset = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01", c.handsetSchema);
        for (const auto& values : c.pcEntries) pc.addEntry(values);
        for (const auto& values : c.handsetBefore) handset.addEntry(values);
        auto wlan = logic<WLANViewLogic>();
        // Reports add up over the whole test, so each case compares with the count at its start.
        // The message of the latest report is printed when they differ.
        const int before = reports.count();
        EXPECT_EQ(copy(*wlan, pc, handset), c.result);
        EXPECT_EQ(entries(handset), c.handsetAfter);
        EXPECT_EQ(reports.count(), before) << (reports.lines().empty() ? "" : reports.lines().back());
        EXPECT_EQ(entries(pc), c.pcEntries) << "the source stays as it was";
    }
}

TEST_F(CopyMappingTest, TheHandsetTakesOnlyPCStores) {
    auto& pc = fake.addProvider(u"DeviceWAB", u"Address Book", u"wab", pcSchema());
    auto& other = fake.addProvider(u"DeviceWLAN", u"Other", u"00:01:3E:00:00:02", handsetSchema());
    auto& handset = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01", handsetSchema());
    // Both sources hold Anna Berg, so the refusals below cannot come from an empty source.
    pc.addEntry(pcEntry(u"Anna", u"Berg"));
    other.addEntry(handsetEntry(u"Anna", u"Berg"));
    auto wlan = logic<WLANViewLogic>();
    EXPECT_FALSE(copy(*wlan, other, handset)) << "never from one handset into another";
    EXPECT_FALSE(copy(*wlan, pc, pc)) << "only into a handset";
    // Both refused copies must leave the handset empty; a false result alone would not show that
    // nothing was written. The permitted copy afterwards proves that the setup itself works.
    EXPECT_TRUE(entries(handset).empty());
    EXPECT_TRUE(copy(*wlan, pc, handset));
    EXPECT_EQ(entries(handset).size(), 1u);
}

// A number converter that marks what it converted.
class MarkingConverter final : public IKTLConfig {
public:
    std::u16string ConvertNumBeforeTransferFromKTLToPC(const std::u16string& instring) override {
        // The prefix shows whether a number went through the converter and how often: "0301"
        // becomes "conv:0301", and a second conversion would read "conv:conv:0301".
        return u"conv:" + instring;
    }
};

TEST_F(CopyMappingTest, KTLEntriesIntoEachPCStore) {
    // Every property here has a place in a PC store, some under a different name: Address becomes
    // Business Street, Address2 becomes Business City and Position becomes Job Title.
    const Values ktl{{u"First Name", u"Karl"}, {u"Last Name", u"Klein"},     {u"Private", u"0301"},
                     {u"Business", u"0302"},   {u"Business2", u"0303"},      {u"Mobile", u"0171"},
                     {u"Address", u"Weg 2"},   {u"Address2", u"Potsdam"},    {u"Company", u"KTL AG"},
                     {u"Position", u"Chief"},  {u"DefaultDial", u"Business"}};
    // The stores differ in one point only: Business2 goes to Business Fax in DeviceWAB and to
    // Business2 Number Intl in the other two. The prefix stands before the four numbers but not
    // before Default Dial, whose value names a number and is not one itself.
    const auto expected = [](const char16_t* business2, const char16_t* prefix) {
        const std::u16string p = prefix;
        return Values{{u"First Name", u"Karl"},
                      {u"Last Name", u"Klein"},
                      {u"Private Number Intl", p + u"0301"},
                      {u"Business Number Intl", p + u"0302"},
                      {business2, p + u"0303"},
                      {u"Mobile Number Intl", p + u"0171"},
                      {u"Business Street", u"Weg 2"},
                      {u"Business City", u"Potsdam"},
                      {u"Company", u"KTL AG"},
                      {u"Job Title", u"Chief"},
                      {u"Default Dial", u"Business"}};
    };
    struct Case {
        const char16_t* targetType;
        bool converter;
        Values result;
    };
    // With no converter installed (as always in the plug-in) the numbers
    // travel unchanged; they used to be dropped with an error per number.
    const std::vector<Case> cases{
        {u"DeviceWAB", false, expected(u"Business Fax", u"")},
        {u"DeviceOutlook", false, expected(u"Business2 Number Intl", u"")},
        {u"DeviceTemporaryStorage", false, expected(u"Business2 Number Intl", u"")},
        {u"DeviceWAB", true, expected(u"Business Fax", u"conv:")},
        {u"DeviceOutlook", true, expected(u"Business2 Number Intl", u"conv:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16ToUtf8(c.targetType) + (c.converter ? " with converter" : ""));
        auto& source = fake.addProvider(u"DeviceKTL500", u"KTL 500", u"COM1", ktlSchema());
        auto& store = fake.addProvider(c.targetType, u"Store", u"store", pcSchema());
        source.addEntry(ktl);
        auto pc = logic<PCViewLogic>();
        // Set before the first copy, as the numbers are converted while they are being copied. The
        // cases without it check that a missing converter leaves numbers unchanged.
        if (c.converter) pc->setNumberConvConfig(std::make_shared<MarkingConverter>());
        EXPECT_TRUE(copy(*pc, source, store));
        EXPECT_EQ(entries(store), std::vector<Values>{c.result});
        // Copied again, the same person is updated, not added.
        EXPECT_TRUE(copy(*pc, source, store));
        // Matching uses the names alone, so the store still has one entry after the second copy,
        // with or without converted numbers.
        EXPECT_EQ(entries(store).size(), 1u);
    }
    EXPECT_EQ(reports.count(), 0);
}

TEST_F(CopyMappingTest, HandsetEntriesIntoAPCStore) {
    // Only the handset's last name is limited. In this direction the handset is the source, so the
    // lengths for matching come from the source schema and not from the target as in a copy into a
    // handset.
    auto& handset = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01",
                                     withLength(handsetSchema(), u"LastName", 10));
    auto& store = fake.addProvider(u"DeviceWAB", u"Address Book", u"wab", pcSchema());
    // Starts with the flag at "1" to show that ArchiveFlag does not travel into the store: the
    // expected entries below do not contain it.
    handset.addEntry(with(handsetEntry(u"ANNA", u"MEYER-LANS"), u"ArchiveFlag", u"1"));
    handset.addEntry(handsetEntry(u"Bob", u"Berg"));
    // Matched by the PC names cut to the handset's lengths, in any case.
    store.addEntry({{u"First Name", u"Anna"}, {u"Last Name", u"Meyer-Lansky-Q"}, {u"Company", u"Kept"}});
    auto pc = logic<PCViewLogic>();
    EXPECT_TRUE(copy(*pc, handset, store));
    // The store keeps "Anna" and "Meyer-Lansky-Q"; the shortened capitals from the handset serve
    // only to find the entry. Comment and the original Company are taken out because a handset has
    // neither, and Company then gets the value the store had before.
    Values anna = withoutValue(withoutValue(pcEntry(u"Anna", u"Meyer-Lansky-Q"), u"Comment"), u"Company");
    anna[u"Company"] = u"Kept";
    Values bob = withoutValue(withoutValue(pcEntry(u"Bob", u"Berg"), u"Comment"), u"Company");
    EXPECT_EQ(entries(store), (std::vector<Values>{anna, bob}));
    // The second entry was created and the first only changed. The order also shows that new
    // entries are added behind the existing ones.
    EXPECT_TRUE(store.isNew(store.ids()[1]));
    EXPECT_TRUE(store.isModified(store.ids()[0]));

    // Entries of another family would arrive empty: none is made.
    auto& outlook = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
    // Both stores are PC stores here. The source has an entry to offer, so the false result comes
    // from the pairing of types, and the store must still have two entries.
    outlook.addEntry(pcEntry(u"Carla", u"Cruz"));
    EXPECT_FALSE(copy(*pc, outlook, store));
    EXPECT_EQ(entries(store).size(), 2u);
    EXPECT_EQ(reports.count(), 0);
}

// Within one copy a target entry stands for one source entry at most: people
// who share a name stay as many as they were, and the same selection copied
// again lands on the entries its first copy made.
TEST_F(CopyMappingTest, PeopleWhoShareANameStayDistinctAndACopyAgainAddsNothing) {
    // The four handset entries go into a store that already has Erik Ahl and Dora Young. The first
    // Erik takes over the existing entry, and the second Erik, Bo and the third Erik become new
    // ones. The different mobile numbers reveal which source entry landed where.
    auto& handset = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01", handsetSchema());
    auto& store = fake.addProvider(u"DeviceWAB", u"Address Book", u"wab", pcSchema());
    // Into the store: three Erik Ahl, one of them there already.
    handset.addEntry({{u"FirstName", u"Erik"}, {u"LastName", u"Ahl"}, {u"NumberMobileInter", u"+49 171 1"}});
    handset.addEntry({{u"FirstName", u"Erik"}, {u"LastName", u"Ahl"}, {u"NumberMobileInter", u"+49 171 2"}});
    handset.addEntry({{u"FirstName", u"Bo"}, {u"LastName", u"Berg"}, {u"NumberMobileInter", u"+49 171 3"}});
    handset.addEntry({{u"FirstName", u"ERIK"}, {u"LastName", u"ahl"}, {u"NumberMobileInter", u"+49 171 4"}});
    store.addEntry({{u"First Name", u"Erik"}, {u"Last Name", u"Ahl"}, {u"Company", u"Kept"}});
    store.addEntry({{u"First Name", u"Dora"}, {u"Last Name", u"Young"}});
    // Into the handset: two Ann Cruz, none there yet.
    auto& outlook = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
    outlook.addEntry({{u"First Name", u"Ann"}, {u"Last Name", u"Cruz"}, {u"Business Number Intl", u"+49 30 1"}});
    outlook.addEntry({{u"First Name", u"Ann"}, {u"Last Name", u"Cruz"}, {u"Business Number Intl", u"+49 30 2"}});

    struct Case {
        const char* direction;
        // Wraps copies made by two different logic types so that both directions can run through
        // one loop.
        std::function<bool()> copy;
        // A reference, so each round reads the model as the copy has just left it.
        ProviderModel& target;
        const char16_t* number;
        // An empty optional marks an entry without that number: Dora in the store, and the four
        // people already on the handset in the second case.
        std::vector<std::optional<std::u16string>> numbers;  // per target entry, in getIdents order
    };
    auto pc = logic<PCViewLogic>();
    auto wlan = logic<WLANViewLogic>();
    // The order matters. The first case copies everything on the handset, so it has to run before
    // the second adds the two Ann Cruz entries there; otherwise they would arrive in the store as
    // well.
    const Case cases[] = {
        {"handset into the store", [&] { return copy(*pc, handset, store); }, store, u"Mobile Number Intl",
         {u"+49 171 1", std::nullopt, u"+49 171 2", u"+49 171 3", u"+49 171 4"}},
        {"store into the handset", [&] { return copy(*wlan, outlook, handset); }, handset, u"NumberOfficeInter",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, u"+49 30 1", u"+49 30 2"}},
    };
    for (const Case& c : cases) {
        // The second round expects exactly the result of the first. It would fail if a repeated
        // copy added entries, or if the numbers of people with the same name changed places.
        for (int round = 1; round <= 2; ++round) {
            EXPECT_TRUE(c.copy()) << c.direction;
            std::vector<std::optional<std::u16string>> numbers;
            for (LONG id : c.target.ids()) numbers.push_back(c.target.value(id, c.number));
            EXPECT_EQ(numbers, c.numbers) << c.direction << ", copy " << round;
        }
    }
    EXPECT_EQ(store.value(store.ids()[0], u"Company"), u"Kept");
    EXPECT_EQ(reports.count(), 0);
}

TEST_F(CopyMappingTest, StepsOneByOneAsTheDistributorDialogUsesThem) {
    auto& pcModel = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
    auto& handsetModel = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01", handsetSchema());
    const LONG source = pcModel.addEntry(pcEntry(u"Anna", u"Berg"));
    // Zoe Berg shares only the last name and comes first in the handset. A lookup that compared
    // last names alone would stop at her, so the id checked below must be that of ANNA berg.
    handsetModel.addEntry({{u"FirstName", u"Zoe"}, {u"LastName", u"Berg"}});
    const LONG target = handsetModel.addEntry({{u"FirstName", u"ANNA"}, {u"LastName", u"berg"}});
    auto wlan = logic<WLANViewLogic>();
    auto pcProvider = provider(pcModel), handsetProvider = provider(handsetModel);
    ComPtr<IABSchema> pcSchemaObject, handsetSchemaObject;
    ASSERT_EQ(pcProvider->get_Schema(pcSchemaObject.put()), S_OK);
    ASSERT_EQ(handsetProvider->get_Schema(handsetSchemaObject.put()), S_OK);
    ComPtr<IABEntries> pcEntries, handsetEntries;
    ASSERT_EQ(pcProvider->get_Entries(pcEntries.put()), S_OK);
    ASSERT_EQ(handsetProvider->get_Entries(handsetEntries.put()), S_OK);
    ComPtr<IABEntry> pcAnna, handsetAnna;
    ASSERT_EQ(pcEntries->get_Item(source, pcAnna.put()), S_OK);
    ASSERT_EQ(handsetEntries->get_Item(target, handsetAnna.put()), S_OK);

    // The handset's schema and entries are "this" side and the PC's the "other", whichever object
    // is asked. The order of the arguments differs between these methods: here the entry stands
    // before the providers.
    const auto found = wlan->findOtherProviderEntryInThisProvider(handsetSchemaObject.get(), pcSchemaObject.get(),
                                                                  pcAnna.get(), handsetProvider.get(),
                                                                  pcProvider.get());
    ASSERT_TRUE(found);
    EXPECT_EQ(wlan->findThisProviderEntryInThisProvider(found.get(), handsetProvider.get()), target);
    EXPECT_EQ(wlan->findThisProviderEntryInThisProvider(pcAnna.get(), handsetProvider.get()), -1)
        << "a PC entry has no handset names: reported, -1";
    // Exactly one report in total: the two lookups that succeeded must not have added any.
    EXPECT_EQ(reports.count(), 1);
    wlan->addPropFromOtherProvToThisProvEntry(handsetSchemaObject.get(), pcSchemaObject.get(), handsetProvider.get(),
                                             pcProvider.get(), handsetAnna.get(), pcAnna.get(), u"City",
                                             u"Business City", true);
    // Checks the single property before the full update below, which writes City as well and would
    // hide a failure here.
    EXPECT_EQ(handsetModel.value(target, u"City"), u"Berlin");
    wlan->updateThisProviderEntryWithOtherProviderEntry(handsetSchemaObject.get(), pcSchemaObject.get(),
                                                        handsetAnna.get(), pcAnna.get(), handsetProvider.get(),
                                                        pcProvider.get());
    // The names stay "ANNA" and "berg" as the handset had them, while everything else comes from
    // the PC entry. ArchiveFlag is now "0" although the entry was added without it.
    EXPECT_EQ(handsetModel.values(target), handsetEntry(u"ANNA", u"berg"));
}

// Runs the lookup for single entries and the one for a whole list over the same data, in both
// directions, and requires equal answers.
TEST_F(CopyMappingTest, WhatArrivedIsJudgedForAllEntriesAsTheLookupJudgesEach) {
    auto& pcModel = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
    auto& handsetModel = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01",
                                          withLength(handsetSchema(), u"LastName", 10));
    // Two of the three match on the handset: Berg despite different letter case, and
    // Meyer-Lansky-Q after the cut to "Meyer-Lans". Carla Cruz has no partner there.
    const std::vector<LONG> pcIds{pcModel.addEntry(pcEntry(u"Anna", u"Berg")),
                                  pcModel.addEntry(pcEntry(u"Anna", u"Meyer-Lansky-Q")),
                                  pcModel.addEntry(pcEntry(u"Carla", u"Cruz"))};
    // The same pattern seen from the other side: two entries with a partner in Outlook, and Dora
    // Young without one. Each direction therefore has to find two.
    const std::vector<LONG> handsetIds{handsetModel.addEntry({{u"FirstName", u"ANNA"}, {u"LastName", u"berg"}}),
                                       handsetModel.addEntry(handsetEntry(u"Anna", u"Meyer-Lans")),
                                       handsetModel.addEntry(handsetEntry(u"Dora", u"Young"))};
    auto wlan = logic<WLANViewLogic>();
    auto pc = logic<PCViewLogic>();
    auto pcProvider = provider(pcModel), handsetProvider = provider(handsetModel);
    ComPtr<IABSchema> pcSchemaObject, handsetSchemaObject;
    ASSERT_EQ(pcProvider->get_Schema(pcSchemaObject.put()), S_OK);
    ASSERT_EQ(handsetProvider->get_Schema(handsetSchemaObject.put()), S_OK);

    struct Direction {
        // Refers to the base class, so the handset logic and the PC logic are called through the
        // same interface.
        abstractViewLogic& logic;
        IABSchema* targetSchema;
        IABSchema* sourceSchema;
        IABProvider* target;
        IABProvider* source;
        std::vector<LONG> ids;
    };
    // An id that none of the added entries is expected to have. It stands for an entry deleted
    // after it was selected.
    const LONG gone = 999;
    for (const Direction& d : {Direction{*wlan, handsetSchemaObject.get(), pcSchemaObject.get(),
                                         handsetProvider.get(), pcProvider.get(), pcIds},
                               Direction{*pc, pcSchemaObject.get(), handsetSchemaObject.get(), pcProvider.get(),
                                         handsetProvider.get(), handsetIds}}) {
        ComPtr<IABEntries> sourceEntries;
        ASSERT_EQ(d.source->get_Entries(sourceEntries.put()), S_OK);
        std::vector<LONG> oneByOne;
        // Builds the expected list from the single lookup, keeping the order of the ids asked for.
        for (LONG id : d.ids) {
            ComPtr<IABEntry> entry;
            ASSERT_EQ(sourceEntries->get_Item(id, entry.put()), S_OK);
            if (d.logic.findOtherProviderEntryInThisProvider(d.targetSchema, d.sourceSchema, entry.get(), d.target,
                                                             d.source))
                oneByOne.push_back(id);
        }
        std::vector<LONG> asked = d.ids;
        // Only the list lookup is given the missing id, since the single one needs an entry
        // object. The id must not appear in the result, and the entries before it must still be
        // judged.
        asked.push_back(gone);
        const auto together =
            d.logic.findOtherProviderEntriesInThisProvider(d.targetSchema, d.sourceSchema, d.target, d.source, asked);
        // Compares order as well as content, so the list lookup has to return the ids in the order
        // they were asked. The fixed count below catches the case where both lookups agree on a
        // wrong or empty result.
        EXPECT_EQ(together, oneByOne);
        EXPECT_EQ(together.size(), 2u) << "the names that match, in any case and cut to the handset's length";
    }
}

}  // namespace
