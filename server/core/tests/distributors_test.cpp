// Distribution lists over the PC stores through ABDistributors.
#include "AutomationSupport.h"

using platform::Bstr;
using platform::ComPtr;
using namespace dirvex;

namespace coretest {
namespace {

// The fixture puts a small WAB book behind a fake driver table and works on it through the
// IABDistributors COM object. Tests change lists through that object, then check the stored
// entries directly through drivers.wab, so a wrong write cannot be hidden by an equally wrong
// read.
class Distributors : public testing::Test {
protected:
    void SetUp() override {
        // Each entry is a case of its own: 1 and 2 share Friends, 2 has an empty part, 3 differs
        // from Work only in case, 4 holds nothing but commas, 5 lacks the field, 6 is unsorted
        // with a twice, and 7 has a space after its comma.
        drivers.wabBook = {{1, {{"Distributors", u"Family,Friends"}}},
                           {2, {{"Distributors", u"Friends,,Work"}}},
                           {3, {{"Distributors", u"work"}}},
                           {4, {{"Distributors", u",,"}}},
                           {5, {{"First Name", u"No lists"}}},
                           {6, {{"Distributors", u"c,a,b,a"}}},
                           {7, {{"Distributors", u"a, b"}}}};
        replaceDriverTableForTests(drivers.table());
        CoInitialize(nullptr);
        lists = createByFactory<IABDistributors>(CLSID_ABDistributors);
        ASSERT_TRUE(lists);
    }
    void TearDown() override {
        // The interface is released before CoUninitialize; left to the fixture's destructor, it
        // would be released after COM has shut down.
        lists.reset();
        CoUninitialize();
    }

    // The array belongs to the caller, so it is destroyed here once its texts are copied out.
    std::vector<std::u16string> all() {
        SAFEARRAY* names = nullptr;
        EXPECT_EQ(lists->getAllDistributors(&names), S_OK);
        auto result = textsOf(names);
        SafeArrayDestroy(names);
        return result;
    }
    // Start hands back CommandFinished, so the entries are in the store when this returns.
    void downloadWab() {
        auto server = createByFactory<IABServer>(CLSID_ABServer);
        ComPtr<IABProviders> providers;
        ComPtr<IABProvider> wab;
        ComPtr<IABDownload> download;
        ASSERT_EQ(server->get_Providers(Bstr("DeviceWAB").get(), providers.put()), S_OK);
        ASSERT_EQ(providers->get_Item(1, wab.put()), S_OK);
        ASSERT_EQ(wab->Download(download.put()), S_OK);
        ABCommandResult result = CommandReady;
        ASSERT_EQ(download->Start(-1, &result), S_OK);
        ASSERT_EQ(result, CommandFinished);
    }
    // The result starts at -1, so an output that is never written matches neither 0 nor 1.
    LONG isIn(const char16_t* name, LONG entry, const char* type = "DeviceWAB") {
        LONG result = -1;
        EXPECT_EQ(lists->isDistributorInEntry(Bstr(std::u16string_view(name)).get(), Bstr(type).get(), entry, &result),
                  S_OK);
        return result;
    }
    // A null field reads as "<empty>", which keeps it apart from a field that is present but holds
    // no text.
    std::u16string value(int entry) {
        DS::EntryPtr stored = drivers.wab->findDevice(1)->data().entry(entry);
        if (stored->isNull("Distributors")) return u"<empty>";
        std::u16string text;
        stored->get("Distributors", text);
        return text;
    }
    DS::EntryState state(int entry) { return drivers.wab->findDevice(1)->data().entry(entry)->state(); }
    HRESULT add(LONG entry, const char16_t* name) {
        return lists->addEntryToDistributor(Bstr("DeviceWAB").get(), entry, Bstr(std::u16string_view(name)).get());
    }
    HRESULT remove(LONG entry, const char16_t* name) {
        return lists->removeEntryFromDistributor(Bstr("DeviceWAB").get(), entry,
                                                 Bstr(std::u16string_view(name)).get());
    }

    BookDrivers drivers;
    ComPtr<IABDistributors> lists;
};

TEST_F(Distributors, ListsOnlyWhatTheStoresHoldAfterADownload) {
    EXPECT_TRUE(all().empty());
    downloadWab();
    // Shared names appear once and empty parts are dropped. The order is by character code: space,
    // then capitals, then small letters, so Work and work stay two lists.
    EXPECT_EQ(all(), (std::vector<std::u16string>{u" b", u"Family", u"Friends", u"Work", u"a", u"b", u"c", u"work"}));
    // A caller's array comes back holding exactly the names.
    SAFEARRAY* passed = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_EQ(lists->getAllDistributors(&passed), S_OK);
    EXPECT_EQ(textsOf(passed).size(), 8u);
    SafeArrayDestroy(passed);
}

TEST_F(Distributors, MembershipIsExactAndCaseSensitive) {
    downloadWab();
    EXPECT_EQ(isIn(u"Friends", 1), 1);
    EXPECT_EQ(isIn(u"Work", 3), 0);
    EXPECT_EQ(isIn(u"work", 3), 1);
    EXPECT_EQ(isIn(u" b", 7), 1);
    // The text "a, b" is split at the comma only, so the second name keeps its leading space.
    EXPECT_EQ(isIn(u"b", 7), 0);
    // Asking for an empty name is answered with 0, even on ",,", while adding one is an error.
    EXPECT_EQ(isIn(u"", 4), 0);
    EXPECT_EQ(isIn(u"Family", 5), 0);
}

TEST_F(Distributors, AddRemoveAndRenameChangeTheStoreUntilTheNextUpload) {
    downloadWab();
    ASSERT_EQ(add(1, u"Work"), S_OK);
    EXPECT_EQ(value(1), u"Family,Friends,Work");
    EXPECT_EQ(state(1), DS::Modified);
    ASSERT_EQ(add(1, u"Work"), S_OK);
    EXPECT_EQ(value(1), u"Family,Friends,Work");
    // Empty parts vanish when the text is rebuilt: ",," becomes "Work", not ",,,Work".
    ASSERT_EQ(add(4, u"Work"), S_OK);
    EXPECT_EQ(value(4), u"Work");
    ASSERT_EQ(add(5, u"Work"), S_OK);
    EXPECT_EQ(value(5), u"Work");

    // Removing a name the entry lacks must not mark it Modified.
    ASSERT_EQ(remove(6, u"x"), S_OK);
    EXPECT_EQ(state(6), DS::Unchanged);
    // Both copies of a go, and the rest of "c,a,b,a" comes back as "b,c", not in its stored order.
    ASSERT_EQ(remove(6, u"a"), S_OK);
    EXPECT_EQ(value(6), u"b,c");
    ASSERT_EQ(remove(3, u"work"), S_OK);
    EXPECT_EQ(value(3), u"");  // present and empty

    // Renaming a list is a remove and an add on each member.
    for (LONG entry : {1, 2}) {
        ASSERT_EQ(remove(entry, u"Friends"), S_OK);
        ASSERT_EQ(add(entry, u"Mates"), S_OK);
    }
    EXPECT_EQ(value(1), u"Family,Work,Mates");
    EXPECT_EQ(value(2), u"Work,Mates");
    // The edits live in the downloaded store; the device's own book still has the old text.
    EXPECT_EQ(drivers.wab->findDevice(1)->book().at(1).at("Distributors"), u"Family,Friends");
}

TEST_F(Distributors, BadNamesTypesAndEntriesAreRefusedWithAClearError) {
    downloadWab();
    EXPECT_EQ(add(1, u""), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"A distributor name must not be empty or contain \",\"");
    EXPECT_EQ(add(1, u"a,b"), AB_E_INTERNAL);
    // This equals the entry's whole text, yet it is refused because a single name cannot contain a
    // comma.
    EXPECT_EQ(remove(1, u"Family,Friends"), AB_E_INTERNAL);
    EXPECT_EQ(value(1), u"Family,Friends");

    LONG result = 0;
    EXPECT_EQ(lists->isDistributorInEntry(Bstr("Family").get(), Bstr("DeviceNone").get(), 1, &result), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Driver does not exists");
    // The Outlook driver has no provider here.
    EXPECT_EQ(lists->isDistributorInEntry(Bstr("Family").get(), Bstr("DeviceOutlook").get(), 1, &result),
              AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"No provider of type DeviceOutlook is present");
    // The book has ids 1 to 7, so 99 reaches the entry lookup and fails there.
    EXPECT_EQ(add(99, u"Work"), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Entry not with id=99 does not exists!.");
}

}  // namespace
}  // namespace coretest
