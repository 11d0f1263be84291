// The record of an upload against the fake address-book server: display
// names and guessed failure reasons per store family, and which records a
// check after the upload keeps.
#include <gtest/gtest.h>

#include "fakedirvex/FakeDirvex.h"
#include "lists/LocalEntryList.h"
#include "platform/oleauto.h"
#include "common/RuntimeError.h"

namespace pellion::lists {
namespace {

using fakedirvex::FakeDirvex;
using fakedirvex::ProviderModel;
using fakedirvex::Values;
using platform::ComPtr;

// Interface pointers held by a test body are released when the body ends, before TearDown calls
// CoUninitialize. The fake is a fixture member and so outlives both.
class EntryList : public testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }

    ComPtr<dirvex::IABProvider> provider(const ProviderModel& model) {
        ComPtr<dirvex::IABServer> server = fake.server();
        ComPtr<dirvex::IABProviders> providers;
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a pointer.
        EXPECT_EQ(server->get_Providers(platform::Bstr(std::u16string_view(model.deviceType())).get(), providers.put()),
                  S_OK);
        ComPtr<dirvex::IABProvider> result;
        EXPECT_EQ(providers->get_Item(model.id(), result.put()), S_OK);
        return result;
    }
    // Plays a store that did not accept an entry, by removing it from the provider after the list
    // has recorded it.
    void refuse(dirvex::IABProvider* target, LONG id) {
        ComPtr<dirvex::IABEntries> entries;
        ASSERT_EQ(target->get_Entries(entries.put()), S_OK);
        ASSERT_EQ(entries->Remove(id), S_OK);
    }

    FakeDirvex fake;
};

struct Case {
    const char16_t* deviceType;
    Values values;
    const char16_t* displayName;
    const char* reason;
};

TEST_F(EntryList, DisplayNamesAndReasonsPerStoreFamily) {
    // Each filled name part is preceded by a blank, hence " John Smith", and no name at all gives
    // an empty text. The handset family spells its fields without a blank, "FirstName" against
    // "First Name". A handset entry with only a mobile number still gets the telephone number
    // reason; with home, office and mobile all filled the reason is unknown, as it is for the
    // other families here.
    const Case cases[] = {
        {u"DeviceWLAN", {{u"FirstName", u"John"}, {u"LastName", u"Smith"}}, u" John Smith", "kInvalidTelephoneNumber"},
        {u"DeviceWLAN", {{u"FirstName", u"Anna"}}, u" Anna", "kInvalidTelephoneNumber"},
        {u"DeviceWLAN", {{u"LastName", u"Lee"}, {u"NumberMobileInter", u"+4930"}}, u" Lee", "kInvalidTelephoneNumber"},
        {u"DeviceWLAN",
         {{u"LastName", u"Full"}, {u"NumberHomeUri", u"a@b"}, {u"NumberOfficeIp", u"10.0.0.1"},
          {u"NumberMobileInter", u"+4930"}},
         u" Full", "kUnknownReason"},
        {u"DeviceWLAN", {}, u"", "kInvalidTelephoneNumber"},
        {u"DeviceOutlook", {{u"First Name", u"Cy"}, {u"Last Name", u"Adams"}}, u" Cy Adams", "kUnknownReason"},
        {u"DeviceWAB", {{u"Last Name", u"Berg"}}, u" Berg", "kUnknownReason"},
        {u"DeviceTemporaryStorage", {{u"First Name", u"Bo"}}, u" Bo", "kUnknownReason"},
        {u"DeviceKTL410-420", {{u"First Name", u"Kai"}, {u"Last Name", u"Tan"}}, u" Kai Tan", "kUnknownReason"},
    };
    for (const Case& c : cases) {
        // Selects the schema whose field names match the values of the case.
        const bool handset = std::u16string(c.deviceType) == u"DeviceWLAN";
        ProviderModel& model = fake.addProvider(c.deviceType, u"store", u"uid",
                                                handset ? fakedirvex::handsetSchema() : fakedirvex::pcSchema());
        model.addEntry(c.values);
        LocalEntryList list;
        list.Create(provider(model).get());
        // Stops the test before the reads below, since DisplayName and FailureReason throw for an
        // index outside the list.
        ASSERT_EQ(list.Length(), 1);
        EXPECT_EQ(list.DisplayName(0), c.displayName) << fakedirvex::narrow(c.displayName);
        EXPECT_EQ(list.FailureReason(0), c.reason) << fakedirvex::narrow(c.displayName);
    }
}

TEST_F(EntryList, AnEmptyProviderAndAnUnknownFamilyGiveAnEmptyList) {
    ProviderModel& empty = fake.addProvider(u"DeviceOutlook", u"none", u"o", fakedirvex::pcSchema());
    LocalEntryList list;
    list.Create(provider(empty).get());
    EXPECT_EQ(list.Length(), 0);
    // Index 0 is already out of range in an empty list, and a negative index is refused in the
    // same way.
    EXPECT_THROW(list.DisplayName(0), views::RuntimeError);
    EXPECT_THROW(list.FailureReason(-1), views::RuntimeError);

    ProviderModel& phones = fake.addProvider(u"DeviceBorealis", u"phones", u"b", fakedirvex::pcSchema());
    phones.addEntry({{u"Last Name", u"Kay"}});
    // The exception is caught by hand because its number and its text are both checked, not just
    // its type.
    try {
        list.Create(provider(phones).get());
        ADD_FAILURE() << "an unknown family was listed";
    } catch (const views::RuntimeError& error) {
        EXPECT_EQ(error.number(), 9000);
        EXPECT_NE(error.description().find("Unknown devide type DeviceBorealis"), std::string::npos)
            << error.description();
    }
    // The list is usable after the failed Create and does not contain the entry of the unknown
    // family.
    EXPECT_EQ(list.Length(), 0);
}

// Create records what the provider holds at that moment. CheckResult compares the record with what
// the provider holds now and drops each entry still there, so what remains are the failures.
TEST_F(EntryList, CheckResultKeepsOnlyTheEntriesTheProviderLostInTheirOrder) {
    ProviderModel& model = fake.addProvider(u"DeviceOutlook", u"store", u"o", fakedirvex::pcSchema());
    const LONG a = model.addEntry({{u"Last Name", u"A"}});
    const LONG b = model.addEntry({{u"Last Name", u"B"}});
    const LONG c = model.addEntry({{u"Last Name", u"C"}});
    ComPtr<dirvex::IABProvider> target = provider(model);

    LocalEntryList all;
    all.Create(target.get());
    all.CheckResult();  // everything still held: nothing failed
    EXPECT_EQ(all.Length(), 0);

    LocalEntryList list;
    // The record must be made before the removals: made afterwards it would contain only B, and
    // there would be no loss to find.
    list.Create(target.get());
    refuse(target.get(), a);
    refuse(target.get(), c);
    list.CheckResult();
    ASSERT_EQ(list.Length(), 2);
    // Index 0 is now A and index 1 is C, as B was dropped from between them. Their names can still
    // be read although the provider no longer has the entries.
    EXPECT_EQ(list.DisplayName(0), u" A");
    EXPECT_EQ(list.DisplayName(1), u" C");

    // A provider that holds nothing any more: every record counts as not transferred.
    LocalEntryList none;
    // B is still in the provider from the step above, so with D the record has two entries, and
    // both are then removed.
    model.addEntry({{u"Last Name", u"D"}});
    none.Create(target.get());
    for (LONG id : model.ids()) refuse(target.get(), id);
    // An empty provider must not be taken for one with nothing to report: both records stay.
    none.CheckResult();
    EXPECT_EQ(none.Length(), 2);
    (void)b;
}

}  // namespace
}  // namespace pellion::lists
