// The preview rows of an entry per store family, with and without an entry,
// in a real list view.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <optional>

#include "ViewsTestSupport.h"
#include "logic/EntryPreviewLogic.h"

using namespace dirvex;
using namespace fakedirvex;
using namespace pellion;
using namespace viewstest;
using platform::ComPtr;

namespace {

// A row: its label and, when it has a sub-item, its value.
using Row = std::pair<std::u16string, std::optional<std::u16string>>;
const std::optional<std::u16string> none;
// Leaving the value out means the item has no second column at all, while u"" means it has one
// with empty text. The two compare unequal, and the tests rely on that.
Row row(const char* key, std::optional<std::u16string> value = std::nullopt) { return {caption(key), value}; }

// The list view belongs to the fixture, and the logic under test gets a plain pointer to it.
// preview is declared after list, so it is destroyed first and does not outlive the widget it
// points to.
class PreviewLogicTest : public testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before a widget can be constructed, so the tree is made
        // here and not in a member initialiser.
        ensureApplication();
        CoInitialize(nullptr);
        list = std::make_unique<QTreeWidget>();
        // Column 0 carries the label and column 1 the value; rows() reads the same two back.
        list->setColumnCount(2);
        preview.molocalisationprovider = keyCaptions();
        preview.lvDesc = list.get();
    }
    void TearDown() override { CoUninitialize(); }

    // Reads the widget back into comparable pairs, top to bottom, so the tests check the order of
    // the rows as well as their text.
    std::vector<Row> rows() const {
        std::vector<Row> result;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            // The raw data is asked for because text(1) gives an empty string both for a missing
            // value and for an empty one. An invalid QVariant marks the missing one and becomes
            // nullopt.
            const QVariant value = item->data(1, Qt::DisplayRole);
            result.emplace_back(item->text(0).toStdU16String(),
                                value.isValid() ? std::optional(value.toString().toStdU16String()) : std::nullopt);
        }
        return result;
    }
    // Fills the preview for the provider's first entry, or with none.
    std::vector<Row> fill(ProviderModel& model, bool withEntry) {
        // The provider is fetched through the server's own interfaces, by device type and then by
        // id, so the logic gets a COM object and not the model behind it. The checks are EXPECT_
        // because the fatal ASSERT_ macros cannot be used in a function that returns a value.
        ComPtr<IABProviders> providers;
        EXPECT_EQ(server->get_Providers(platform::Bstr(std::u16string_view(model.deviceType())).get(),
                                        providers.put()),
                  S_OK);
        ComPtr<IABProvider> provider;
        EXPECT_EQ(providers->get_Item(model.id(), provider.put()), S_OK);
        // Stays null when withEntry is false, and that null is what tells FillProps to list labels
        // without values.
        ComPtr<IABEntry> entry;
        if (withEntry) {
            ComPtr<IABEntries> entries;
            EXPECT_EQ(provider->get_Entries(entries.put()), S_OK);
            // Takes the first id of the model, so a test must have added an entry before it asks
            // for one.
            EXPECT_EQ(entries->get_Item(model.ids().front(), entry.put()), S_OK);
        }
        // FillProps appends to what is already in the list, so without this a second call in the
        // same test would return the rows of both.
        preview.RemoveAll();
        preview.FillProps(nullptr, provider.get(), entry.get());
        return rows();
    }

    FakeDirvex fake;
    ComPtr<IABServer> server = fake.server();
    std::unique_ptr<QTreeWidget> list;
    EntryPreviewLogic preview;
    Reports reports;
};

// PC stores show five fixed rows for the names and numbers, then one row per described schema
// property: 5 + 13 = 18 rows, with or without an entry.
TEST_F(PreviewLogicTest, PCStoreRows) {
    auto& outlook = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
    // The number fields are chosen to show which variant wins. The private number falls back to Ip
    // and gives 0301; for the mobile number both Intl and Uri are filled and Intl gives 0171.
    // Distributors and Comment are filled too, yet the expected rows hold neither.
    outlook.addEntry({{u"First Name", u"Anna"},
                      {u"Last Name", u"Berg"},
                      {u"Private Number Ip", u"0301"},  // the Intl one is empty
                      {u"Mobile Number Intl", u"0171"},
                      {u"Mobile Number Uri", u"sip:a@b"},
                      {u"Company", u"ACME"},
                      {u"Distributors", u"Team"},
                      {u"Comment", u"Hidden"}});
    // The order counts, since the vectors are compared element by element.
    const std::vector<const char*> schemaRows{
        "Directory_UI_BusinessFax_PropDescription",        "Directory_UI_KTL_Business2_PropDescription",
        "Directory_UI_BusinessStreet_PropDescription",     "Directory_UI_BusinessPostalCode_PropDescription",
        "Directory_UI_BusinessCity_PropDescription",       "Directory_UI_Company_PropDescription",
        "Directory_UI_JobTitle_PropDescription",           "Directory_UI_EMail_PropDescription",
        "Directory_UI_Department_PropDescription",         "Directory_UI_VIP_PropDescription",
        "Directory_UI_AnniversaryDate_PropDescription",    "Directory_UI_AnniversaryTime_PropDescription",
        "Directory_UI_AnniversaryReminder_PropDescription"};
    // Without an entry the labels still appear, and no row has a value, not even an empty one.
    std::vector<Row> empty{row("Directory_UI_First_name_"), row("Directory_UI_Name_"), row("Directory_UI_Number_"),
                           row("Directory_UI_Office_Number_"), row("Directory_UI_Mobile_Number_")};
    for (const char* key : schemaRows) empty.push_back(row(key));
    EXPECT_EQ(fill(outlook, false), empty);

    // The office number is empty in this entry, and its fixed row then has no value at all. The
    // schema rows below differ: an empty property still gets an empty value there.
    std::vector<Row> full{row("Directory_UI_First_name_", u"Anna"), row("Directory_UI_Name_", u"Berg"),
                          row("Directory_UI_Number_", u"0301"), row("Directory_UI_Office_Number_"),
                          row("Directory_UI_Mobile_Number_", u"0171")};
    for (const char* key : schemaRows)
        full.push_back(row(key, std::string(key) == "Directory_UI_Company_PropDescription" ? u"ACME" : u""));
    EXPECT_EQ(fill(outlook, true), full);

    // A property the descriptions do not know.
    auto& wab = fake.addProvider(u"DeviceWAB", u"Address Book", u"wab", without(pcSchema(), {u"Business Fax"}));
    // Appended at the end of the schema, which is why its row can be looked up as the last one
    // below.
    wab.schema.push_back({u"Nickname", 20});
    wab.addEntry({{u"Nickname", u"Annie"}});
    const auto rows = fill(wab, true);
    // The label falls back to a fixed text, but the value is still shown.
    EXPECT_EQ(rows.back(), Row(u"unknown field", u"Annie"));
    // An undescribed property is an ordinary case and not an error, so nothing may have been
    // reported.
    EXPECT_EQ(reports.count(), 0);
}

// Handsets have the same five fixed rows as the PC stores but different property names behind
// them, and nine schema rows, which makes 14.
TEST_F(PreviewLogicTest, HandsetRows) {
    SchemaSpec schema = handsetSchema();
    // Group is added to the schema and filled below, so its absence from the expected rows shows
    // that it is left out on purpose and not for want of data.
    schema.push_back({u"Group", 1});
    auto& handset = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01", schema);
    // The home number has just a Uri, so that is shown as it stands. The office number has both
    // Inter and Ip, and Inter wins with +49 30. No mobile number is given.
    handset.addEntry({{u"FirstName", u"Anna"},
                      {u"LastName", u"Berg"},
                      {u"NumberHomeUri", u"sip:home"},
                      {u"NumberOfficeInter", u"+49 30"},
                      {u"NumberOfficeIp", u"030"},
                      {u"City", u"Berlin"},
                      {u"Group", u"3"},
                      {u"ArchiveFlag", u"1"}});
    // Neither Group nor ArchiveFlag has a label here, although the entry fills both.
    const std::vector<const char*> schemaRows{
        "Directory_UI_EMail_PropDescription",          "Directory_UI_Department_PropDescription",
        "Directory_UI_Street_PropDescription",         "Directory_UI_Postcode_PropDescription",
        "Directory_UI_City_PropDescription",           "Directory_UI_VIP_PropDescription",
        "Directory_UI_AnniversaryDate_PropDescription", "Directory_UI_AnniversaryTime_PropDescription",
        "Directory_UI_AnniversaryReminder_PropDescription"};
    std::vector<Row> empty{row("Directory_UI_First_name_"), row("Directory_UI_Name_"), row("Directory_UI_Number_"),
                           row("Directory_UI_Office_Number_"), row("Directory_UI_Mobile_Number_")};
    for (const char* key : schemaRows) empty.push_back(row(key));
    EXPECT_EQ(fill(handset, false), empty);

    // The mobile row keeps its label and has no value, as the empty office number does for a PC
    // store.
    std::vector<Row> full{row("Directory_UI_First_name_", u"Anna"), row("Directory_UI_Name_", u"Berg"),
                          row("Directory_UI_Number_", u"sip:home"), row("Directory_UI_Office_Number_", u"+49 30"),
                          row("Directory_UI_Mobile_Number_")};
    for (const char* key : schemaRows)
        full.push_back(row(key, std::string(key) == "Directory_UI_City_PropDescription" ? u"Berlin" : u""));
    EXPECT_EQ(fill(handset, true), full) << "no row for Group or the A-flag";
}

// This family labels its fixed rows with keys of its own, and its row count depends on the entry:
// 4 + 5 = 9 rows without one and 5 + 5 = 10 with one, because the mobile row is added then.
TEST_F(PreviewLogicTest, KTLRows) {
    auto& ktl = fake.addProvider(u"DeviceKTL410-420", u"KTL 420", u"ktl.csv", ktlSchema());
    // Last name and business number are left out to show the two kinds of empty: the name row gets
    // an empty value, the business row gets none.
    ktl.addEntry({{u"First Name", u"Karl"}, {u"Private", u"0301"}, {u"Mobile", u"0171"}, {u"Position", u"Chief"}});
    const std::vector<const char*> schemaRows{
        "Directory_UI_KTL_Business2_PropDescription", "Directory_UI_KTL_Adress_PropDescription",
        "Directory_UI_KTL_Adress2_PropDescription", "Directory_UI_KTL_Company_PropDescription",
        "Directory_UI_KTL_Position_PropDescription"};
    std::vector<Row> empty{row("Directory_UI_KTL_FirstName_PropDescription"),
                           row("Directory_UI_KTL_LastName_PropDescription"),
                           row("Directory_UI_KTL_Private_PropDescription"),
                           row("Directory_UI_KTL_Business_PropDescription")};
    for (const char* key : schemaRows) empty.push_back(row(key));
    EXPECT_EQ(fill(ktl, false), empty) << "no mobile row without an entry";

    // The mobile row comes fifth, between the fixed rows and the schema rows, and not at the end.
    std::vector<Row> full{row("Directory_UI_KTL_FirstName_PropDescription", u"Karl"),
                          row("Directory_UI_KTL_LastName_PropDescription", u""),
                          row("Directory_UI_KTL_Private_PropDescription", u"0301"),
                          row("Directory_UI_KTL_Business_PropDescription"),
                          row("Directory_UI_KTL_Mobile_PropDescription", u"0171")};
    for (const char* key : schemaRows)
        full.push_back(row(key, std::string(key) == "Directory_UI_KTL_Position_PropDescription" ? u"Chief" : u""));
    EXPECT_EQ(fill(ktl, true), full);
}

TEST_F(PreviewLogicTest, OtherStoresTwiceAndFailures) {
    // Uses the schema of the KTL test, which gives rows there. The empty result therefore comes
    // from the device type and not from the properties.
    auto& borealis = fake.addProvider(u"DeviceBorealis", u"Borealis", u"b", ktlSchema());
    borealis.addEntry({{u"First Name", u"B"}});
    EXPECT_TRUE(fill(borealis, true).empty());

    auto& handset = fake.addProvider(u"DeviceWLAN", u"Desk", u"00:01:3E:00:00:01", handsetSchema());
    handset.addEntry({{u"FirstName", u"Anna"}});
    // Kept as the measure for the next step: a handset has 14 rows with or without an entry, so a
    // second filling without one must give exactly twice as many. A KTL store would not do here,
    // as its count changes with the entry.
    const auto once = fill(handset, true);
    ComPtr<IABProviders> providers;
    ASSERT_EQ(server->get_Providers(platform::Bstr("DeviceWLAN").get(), providers.put()), S_OK);
    ComPtr<IABProvider> provider;
    ASSERT_EQ(providers->get_Item(handset.id(), provider.put()), S_OK);
    // Called directly, because fill() would empty the list first and hide the appending.
    preview.FillProps(nullptr, provider.get(), nullptr);
    EXPECT_EQ(rows().size(), 2 * once.size()) << "FillProps does not clear";
    preview.RemoveAll();
    EXPECT_TRUE(rows().empty());

    // A failing server call is reported and ends the filling.
    handset.failing = {"Schema"};
    preview.FillProps(nullptr, provider.get(), nullptr);
    ASSERT_EQ(reports.count(), 1);
    // The report names the object and the procedure, which is how a maintainer finds the place
    // that failed.
    EXPECT_NE(reports.lines()[0].find("EntryPreviewLogic:FillProps"), std::string::npos);
    // So is a missing list view.
    handset.failing.clear();
    preview.lvDesc = nullptr;
    preview.FillProps(nullptr, provider.get(), nullptr);
    // The count runs on through the test: one report from the failing schema, one from the null
    // list view.
    EXPECT_EQ(reports.count(), 2);
}

}  // namespace
