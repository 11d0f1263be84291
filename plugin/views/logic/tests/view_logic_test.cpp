// The two view logics against the fake address-book server: their simple
// answers, the positions they count in, how they load their providers and
// what they report, and the A-flag.
#include <gtest/gtest.h>

#include <functional>

#include "ViewsTestSupport.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "common/RuntimeError.h"

using namespace dirvex;
using namespace fakedirvex;
using namespace pellion;
using namespace viewstest;
using platform::ComPtr;

namespace {

std::u16string joined(const std::shared_ptr<const TextCollection>& texts) {
    if (!texts) return u"<none>";
    std::u16string result;
    for (const auto& text : *texts) result += (result.empty() ? u"" : u"|") + text;
    return result;
}

// The logics talk to two fakes: the server, which keeps a journal of the calls it gets, and the
// pane, which records what it is told about the loading. Tests compare both records, so the order
// of calls is checked along with the results.
class ViewLogicTest : public testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    // Sets up a logic up to the point of loading and stops there, so a test can look at the
    // unloaded state or script the fake further. Device types are added in the order given, and
    // for the PC logic that order decides which store is which.
    template <class Logic>
    std::shared_ptr<Logic> make(std::initializer_list<const char16_t*> types) {
        auto logic = std::make_shared<Logic>(fake.server());
        logic->setlocalisationprovider(lp);
        for (const char16_t* type : types) logic->addDeviceType(type);
        logic->SetDirectoryListView(ComPtr<IDispatch>(pane.get()));
        return logic;
    }
    // By default the two stores in their expected order, Outlook first and the Address Book
    // second.
    std::shared_ptr<PCViewLogic> pc(std::initializer_list<const char16_t*> types = {u"DeviceOutlook", u"DeviceWAB"}) {
        return make<PCViewLogic>(types);
    }
    std::shared_ptr<WLANViewLogic> wlan() { return make<WLANViewLogic>({u"DeviceWLAN"}); }
    // The two halves of loading, in the order they must run: the first asks for the providers of
    // the types, the second searches and lists them.
    template <class Logic>
    void load(Logic& logic) {
        logic.PreLoadProviders();
        logic.LoadProviders();
    }
    // Returns the model itself, so a test can change its state or script failures after adding it.
    ProviderModel& handset(const char16_t* name, const char16_t* uid) {
        return fake.addProvider(u"DeviceWLAN", name, uid, handsetSchema());
    }

    FakeDirvex fake;
    ComPtr<RecordingPane> pane = platform::makeObject<RecordingPane>();
    std::shared_ptr<LocalisationProvider> lp = keyCaptions();
    Reports reports;
};

using Answer = std::function<std::u16string(abstractViewLogic&)>;
std::u16string yesNo(bool value) { return value ? u"True" : u"False"; }
std::u16string number(LONG value) { return platform::utf8ToUtf16(std::to_string(value)); }

// One table for both logics, called through their common base. Nothing is loaded here, so these
// are the answers a pane gets before it has any provider.
TEST_F(ViewLogicTest, SimpleAnswersOfBothFamilies) {
    fake.addDeviceType(u"DeviceOutlook");
    fake.addDeviceType(u"DeviceWAB");
    fake.addDeviceType(u"DeviceWLAN");
    // Every answer is turned into text, which lets flags, numbers and collections share one table
    // with an expected value per family.
    struct Row {
        const char* operation;
        Answer answer;
        std::u16string pc, handset;
    };
    // Makes an answer for one device type. The pointer is copied into the inner function and stays
    // valid because the callers pass string literals.
    auto paste = [](const char16_t* type) {
        return [type](abstractViewLogic& l) { return yesNo(l.canPasteFromDeviceType(type)); };
    };
    // Some expectations depend on each other: the handset logic has one column more, so its names,
    // property names, order and widths hold three parts where the PC logic has two. The paste rows
    // also show that type names are compared with case, since "devicewlan" is refused where
    // "DeviceWLAN" is accepted.
    const std::vector<Row> rows{
        {"getStrSearchingForDevice", [](auto& l) { return l.getStrSearchingForDevice(); },
         caption("Directory_UI_Searching_for_WAB_and_Outlook"), caption("Directory_UI_Searching_for_device")},
        {"GetLogicName", [](auto& l) { return l.GetLogicName(); }, caption("Directory_UI_PC_directory"),
         caption("Directory_UI_Device_directory")},
        {"getNoDevicesString", [](auto& l) { return l.getNoDevicesString(); }, caption("Directory _UI_No_PC_directory"),
         caption("Directory_UI_No_device_accessible_Please_check_your_environment_and_try_again_later")},
        {"GetFirstNamePropName", [](auto& l) { return l.GetFirstNamePropName(); }, u"First Name", u"FirstName"},
        {"GetLastNamePropName", [](auto& l) { return l.GetLastNamePropName(); }, u"Last Name", u"LastName"},
        {"HasAFlagColumn", [](auto& l) { return yesNo(l.HasAFlagColumn()); }, u"False", u"True"},
        {"isCutEnabled", [](auto& l) { return yesNo(l.isCutEnabled()); }, u"False", u"True"},
        {"AreDistributorsEnabled", [](auto& l) { return yesNo(l.AreDistributorsEnabled()); }, u"True", u"False"},
        {"GetColumnNames", [](auto& l) { return joined(l.GetColumnNames()); },
         caption("LastName") + u"|" + caption("FirstName"),
         caption("LastName") + u"|" + caption("Directory_UI_AFlag") + u"|" + caption("FirstName")},
        {"GetColumnsPropertyNames", [](auto& l) { return joined(l.GetColumnsPropertyNames()); },
         u"Last Name|First Name", u"LastName|ArchiveFlag|FirstName"},
        {"GetDefaultColumnsOrder", [](auto& l) { return joined(l.GetDefaultColumnsOrder()); }, u"0|1", u"1|0|2"},
        {"GetColumnWidths", [](auto& l) {
             std::u16string widths;
             for (SHORT w : *l.GetColumnWidths()) widths += number(w) + u";";
             return widths;
         }, u"1500;1500;", u"1500;1500;1500;"},
        {"getCurrentDevId", [](auto& l) { return number(l.getCurrentDevId()); }, u"-1", u"-1"},
        {"getCurrentDevIdx", [](auto& l) { return number(l.getCurrentDevIdx()); }, u"-1", u"-1"},
        {"GetProviders before loading", [](auto& l) { return yesNo(l.GetProviders() != nullptr); }, u"False",
         u"False"},
        {"GetProviderNames before loading", [](auto& l) { return joined(l.GetProviderNames()); }, u"<none>",
         u"<none>"},
        {"getABProviderTypes", [](auto& l) { return joined(l.getABProviderTypes()); },
         u"DeviceOutlook|DeviceWAB", u"DeviceWLAN"},
        {"canPasteFromDeviceType DeviceWLAN", paste(u"DeviceWLAN"), u"True", u"False"},
        {"canPasteFromDeviceType DeviceKTL500", paste(u"DeviceKTL500"), u"True", u"False"},
        {"canPasteFromDeviceType DeviceKTL410-420", paste(u"DeviceKTL410-420"), u"True", u"False"},
        {"canPasteFromDeviceType DeviceOutlook", paste(u"DeviceOutlook"), u"False", u"True"},
        {"canPasteFromDeviceType DeviceWAB", paste(u"DeviceWAB"), u"False", u"True"},
        {"canPasteFromDeviceType DeviceTemporaryStorage", paste(u"DeviceTemporaryStorage"), u"False", u"True"},
        {"canPasteFromDeviceType DeviceBorealis", paste(u"DeviceBorealis"), u"False", u"False"},
        {"canPasteFromDeviceType devicewlan", paste(u"devicewlan"), u"False", u"False"},
        {"canPasteFromDeviceType deviceoutlook", paste(u"deviceoutlook"), u"False", u"False"},
    };
    auto pcLogic = pc();
    auto handsetLogic = wlan();
    for (const auto& row : rows) {
        EXPECT_EQ(row.answer(*pcLogic), row.pc) << "PCViewLogic." << row.operation;
        EXPECT_EQ(row.answer(*handsetLogic), row.handset) << "WLANViewLogic." << row.operation;
    }
    // A new collection on every call.
    EXPECT_NE(pcLogic->GetColumnNames(), pcLogic->GetColumnNames());
    // Compares the contents, which must be equal although the objects differ.
    EXPECT_EQ(*handsetLogic->GetColumnNames(), *handsetLogic->GetColumnNames());
    // The PC stores stay open: nothing reaches the server.
    EXPECT_EQ(pcLogic->CloseCurrentConnection(), CommandFinished);
    EXPECT_TRUE(fake.journal().empty());
    // The PC logic answers false even with no current provider, where the handset logic throws.
    EXPECT_FALSE(pcLogic->HasCurrentDeviceAnyAFlagSet());
    EXPECT_EQ(reports.count(), 0);
}

// Callers pass 0-based positions, while getCurrentDevIdx answers 1-based. DevIdxByUid answers
// 0-based again, so its result can be passed on to the calls that take a position.
TEST_F(ViewLogicTest, PositionsAreZeroBasedInAndOneBasedInside) {
    auto& h1 = handset(u"Handset 1", u"00:01:3E:00:00:01");
    auto& h2 = handset(u"Handset 2", u"00:01:3E:00:00:02");
    auto& h3 = handset(u"Handset 3", u"00:01:3E:00:00:03");
    h3.state = ProviderNotAvail;
    auto logic = wlan();
    load(*logic);
    EXPECT_EQ(logic->getCurrentDevIdx(), -1);
    // Position 0 is the first handset, and the current index becomes 1.
    logic->setCurrentDevByIndex(0);
    EXPECT_EQ(logic->getCurrentDevIdx(), 1);
    EXPECT_EQ(logic->getCurrentDevId(), h1.id());
    // The third handset is at position 2. A UID that is not found gives -1.
    EXPECT_EQ(logic->DevIdxByUid(u"00:01:3E:00:00:03"), 2);
    EXPECT_EQ(logic->DevIdxByUid(u"00:01:3e:00:00:03"), -1) << "UIDs compare exactly";
    EXPECT_EQ(logic->DevIdxByUid(u"00:01:3E:00:00:09"), -1);
    EXPECT_EQ(logic->GetProviderState(2), ProviderNotAvail);

    // Drops the calls made by the loading, so the journal below holds just the three that follow.
    fake.clearJournal();
    // Position 1 opens Handset 2, and position 2 on the next line downloads Handset 3. Neither
    // call needs the handset to be current.
    EXPECT_EQ(logic->OpenConnection(1), CommandFinished);
    EXPECT_EQ(logic->Download(2), CommandFinished);
    // Closing takes no position and works on the current handset, so Handset 2 is made current
    // first.
    logic->setCurrentDevByIndex(1);
    EXPECT_EQ(logic->getCurrentDevId(), h2.id());
    EXPECT_EQ(logic->CloseCurrentConnection(), CommandFinished);
    EXPECT_EQ(fake.journal(), (std::vector<std::string>{"Open Handset 2", "Download Handset 3", "Close Handset 2"}));
    EXPECT_EQ(h2.state, ProviderClosed);

    // A position with no provider: the handset logic reports the open and
    // answers CommandReady; a download passes the error on.
    EXPECT_EQ(logic->OpenConnection(3), CommandReady);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_THROW(logic->Download(3), views::RuntimeError);
    // Unlike the open, this is not turned into a report either; the caller has to handle the
    // error.
    EXPECT_THROW(logic->setCurrentDevByIndex(3), views::RuntimeError);
}

TEST_F(ViewLogicTest, NoCurrentProvider) {
    auto handsets = wlan();
    // Registers the type without a provider, so the loading succeeds and leaves an empty
    // collection.
    fake.addDeviceType(u"DeviceWLAN");
    load(*handsets);
    // With nothing in the collection, choosing position 0 leaves no handset current and raises no
    // error. Compare the end of this test, where the collection has not been made yet, and the
    // previous test, where it holds other handsets.
    handsets->setCurrentDevByIndex(0);
    EXPECT_EQ(handsets->getCurrentDevIdx(), -1);
    EXPECT_EQ(handsets->getCurrentDevId(), -1);
    EXPECT_EQ(reports.count(), 0);
    // Closing without a current handset is handled inside the logic: it is reported, the dialog is
    // shown and the answer is CommandReady.
    EXPECT_EQ(handsets->CloseCurrentConnection(), CommandReady);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_NE(reports.lines()[0].find("WLANViewLogic:ViewLogic_CloseCurrentConnection"), std::string::npos);
    EXPECT_EQ(reports.dialogs(), 1);
    // The A-flag question has no such handling and lets the error out.
    EXPECT_THROW(handsets->HasCurrentDeviceAnyAFlagSet(), views::RuntimeError);

    auto stores = pc();
    // Before loading there is no collection to index, and the same call throws.
    EXPECT_THROW(stores->setCurrentDevByIndex(0), views::RuntimeError) << "nothing loaded yet";
}

// Removing a handset keeps the current index on the handset it named, or
// makes none current when that handset goes.
TEST_F(ViewLogicTest, RemovingAProviderKeepsTheCurrentOneRight) {
    // The columns count differently, as the calls they feed do, so a row must be read with the
    // bases in mind.
    struct Case {
        int handsets;
        LONG currentIndex;  // 0-based, as the pane sets it
        LONG removed;       // 1-based
        LONG expectedIdx;
        int expectedHandset;  // 0-based in the fake, -1 for none
    };
    // Second case traced: position 2 makes the third handset current, which is index 3. Removing
    // index 1 moves it to index 2, and it must still be the handset with fake position 2.
    const std::vector<Case> cases{
        {3, 1, 2, -1, -1},  // the current handset goes
        {3, 2, 1, 2, 2},    // one before it goes: the index follows it
        {3, 0, 3, 1, 0},    // one after it goes: nothing moves
        {2, 0, 1, -1, -1},
        {1, 0, 1, -1, -1},  // none left
    };
    for (const auto& c : cases) {
        // A server of its own per case, so handsets from earlier rows do not show up in the
        // counts.
        FakeDirvex local;
        std::vector<LONG> ids;
        // Keeps the ids in the order of adding, which lets expectedHandset pick the right one
        // after positions have shifted.
        for (int i = 0; i < c.handsets; ++i)
            ids.push_back(local.addProvider(u"DeviceWLAN", u"H" + number(i), u"uid" + number(i), handsetSchema()).id());
        WLANViewLogic logic(local.server());
        logic.setlocalisationprovider(lp);
        logic.addDeviceType(u"DeviceWLAN");
        logic.SetDirectoryListView(ComPtr<IDispatch>(pane.get()));
        load(logic);
        logic.setCurrentDevByIndex(c.currentIndex);
        // Takes the 1-based index, unlike the call before it.
        logic.Removeproviderbyindex(c.removed);
        SCOPED_TRACE("handsets " + std::to_string(c.handsets) + ", current " + std::to_string(c.currentIndex) +
                     ", removed " + std::to_string(c.removed));
        // Providers, names and device ids are parallel collections, so a removal has to shorten
        // them together.
        EXPECT_EQ(logic.GetProviders()->count(), c.handsets - 1);
        EXPECT_EQ(logic.GetProviderNames()->count(), c.handsets - 1);
        EXPECT_EQ(logic.getCurrentDevIdx(), c.expectedIdx);
        EXPECT_EQ(logic.getCurrentDevId(), c.expectedHandset < 0 ? -1 : ids[c.expectedHandset]);
        // Skipped when no handset is current, as -1 is not an index into the collection.
        if (c.expectedIdx > 0) {
            // Checks that the device ids moved along with the index: the id listed at the new
            // index must be the current one, written as text.
            EXPECT_EQ(logic.GetProviderDevIds()->item(c.expectedIdx), number(logic.getCurrentDevId()));
        }
    }
    EXPECT_EQ(reports.count(), 0);
}

// The providers of both types are asked for first. After that each store is searched, opened and
// downloaded before the next one starts, so the Address Book waits for Outlook's download.
TEST_F(ViewLogicTest, PCStoresAreSearchedOpenedAndDownloadedInTurn) {
    auto& outlook = fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
    auto& wab = fake.addProvider(u"DeviceWAB", u"Address Book", u"wab", pcSchema());
    fake.addProvider(u"DeviceWAB", u"Second Book", u"wab2", pcSchema());  // only the first is used
    auto logic = pc();
    load(*logic);
    EXPECT_EQ(fake.journal(), (std::vector<std::string>{"Providers DeviceOutlook", "Providers DeviceWAB",
                                                        "LookForProviders DeviceOutlook", "Open Outlook",
                                                        "Download Outlook", "LookForProviders DeviceWAB",
                                                        "Open Address Book", "Download Address Book"}));
    // One call for the whole loading and not one per store.
    EXPECT_EQ(pane->calls, std::vector<std::string>{"LoadProvidersFinished"});
    // The names shown are localised captions, not the names the providers carry.
    EXPECT_EQ(joined(logic->GetProviderNames()), caption("Directory_UI_Outlook_contacts") + u"|" +
                                                     caption("Directory_UI_Windows_adress_book"));
    EXPECT_EQ(joined(logic->getProviderTypes()), u"DeviceOutlook|DeviceWAB");
    EXPECT_EQ(joined(logic->GetProviderDevIds()), number(outlook.id()) + u"|" + number(wab.id()));
    // The download does not close the store again.
    EXPECT_EQ(outlook.state, ProviderOpened);
    // Position 1 is the second store, the Address Book.
    logic->setCurrentDevByIndex(1);
    EXPECT_EQ(logic->getCurrentDevId(), wab.id());
    EXPECT_EQ(logic->DevIdxByUid(u"wab"), 1);
    EXPECT_EQ(reports.count(), 0);
}

// Runs the loading under different scripts and compares what the pane hears, which stores are
// listed and how many errors are reported. A result the server answers and a call that fails are
// kept apart, because the loading treats them differently.
TEST_F(ViewLogicTest, PCLoadingOutcomes) {
    struct Case {
        const char* name;
        std::function<void(FakeDirvex&)> script;
        std::vector<const char16_t*> types;
        std::vector<std::string> paneCalls;
        std::u16string providerTypes;
        int reports;
    };
    // Adds the providers in a fixed order, Outlook 1, Address Book 2 and temporary store 3, and
    // the scripts below look them up by these numbers. A script that leaves Outlook out would
    // shift them.
    const auto stores = [](FakeDirvex& f, bool outlook = true) {
        // The type is registered even when no Outlook provider is added, so that case means a
        // known type with nothing in it and not an unknown type.
        f.addDeviceType(u"DeviceOutlook");
        if (outlook) f.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema());
        f.addProvider(u"DeviceWAB", u"Address Book", u"wab", pcSchema());
        f.addProvider(u"DeviceTemporaryStorage", u"temp_storage1", u"temp_storage1.xml", pcSchema());
    };
    const std::vector<std::string> finished{"LoadProvidersFinished"}, canceled{"LoadProvidersCanceled"};
    const std::vector<Case> cases{
        {"no Outlook provider", [&](FakeDirvex& f) { stores(f, false); }, {u"DeviceOutlook", u"DeviceWAB"},
         finished, u"DeviceWAB", 0},
        {"Outlook download canceled",
         [&](FakeDirvex& f) {
             // A canceled download stops the sequence: Outlook is already listed, the Address Book
             // is not reached and the pane hears of a cancel.
             stores(f);
             f.provider(u"DeviceOutlook", 1).download.result = CommandCanceled;
         },
         {u"DeviceOutlook", u"DeviceWAB"}, canceled, u"DeviceOutlook", 0},
        {"Address Book download failed",
         [&](FakeDirvex& f) {
             // A failed download is no reason to stop. The store stays listed, the loading
             // finishes and nothing is reported.
             stores(f);
             f.provider(u"DeviceWAB", 2).download = {CommandFailed, 1000, 0, nullptr};
         },
         {u"DeviceOutlook", u"DeviceWAB"}, finished, u"DeviceOutlook|DeviceWAB", 0},
        {"Outlook open failed", [&](FakeDirvex& f) {
             // A failed open as a command result is treated like the failed download, and the
             // loading goes on to the next store.
             stores(f);
             f.provider(u"DeviceOutlook", 1).open = {CommandFailed, 1000, 0, nullptr};
         },
         {u"DeviceOutlook", u"DeviceWAB"}, finished, u"DeviceOutlook|DeviceWAB", 0},
        {"a third type is the temporary store", stores, {u"DeviceOutlook", u"DeviceWAB", u"DeviceTemporaryStorage"},
         finished, u"DeviceOutlook|DeviceWAB|DeviceTemporaryStorage", 0},
        {"a third type is listed as the temporary store whatever its name", stores,
         {u"DeviceOutlook", u"DeviceWAB", u"DeviceWAB"}, finished, u"DeviceOutlook|DeviceWAB|DeviceTemporaryStorage",
         0},
        {"with four types only two are loaded", stores,
         {u"DeviceOutlook", u"DeviceWAB", u"DeviceTemporaryStorage", u"DeviceTemporaryStorage"}, finished,
         u"DeviceOutlook|DeviceWAB", 0},
        {"temporary store canceled while starting",
         [&](FakeDirvex& f) {
             // The temporary store is listed before its download ends, so all three types appear
             // although the loading ends as canceled.
             stores(f);
             f.provider(u"DeviceTemporaryStorage", 3).download.result = CommandCanceled;
         },
         {u"DeviceOutlook", u"DeviceWAB", u"DeviceTemporaryStorage"}, canceled,
         u"DeviceOutlook|DeviceWAB|DeviceTemporaryStorage", 0},
        // A failure inside the loading ends it as a cancel does, reported once.
        {"a server call fails",
         [&](FakeDirvex& f) {
             // Here the Open call itself fails, where the earlier case got a failed result from
             // it. This one raises an error, which is reported and ends the loading.
             stores(f);
             f.provider(u"DeviceWAB", 2).failing = {"Open"};
         },
         {u"DeviceOutlook", u"DeviceWAB"}, canceled, u"DeviceOutlook|DeviceWAB", 1},
        {"only one device type given", stores, {u"DeviceOutlook"}, canceled, u"DeviceOutlook", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDirvex local;
        c.script(local);
        // A fresh pane per case, so the recorded calls belong to this case alone.
        auto recorder = platform::makeObject<RecordingPane>();
        PCViewLogic logic(local.server());
        logic.setlocalisationprovider(lp);
        for (const char16_t* type : c.types) logic.addDeviceType(type);
        logic.SetDirectoryListView(ComPtr<IDispatch>(recorder.get()));
        // The reports are shared by all cases, so the difference is compared and not the total.
        const int before = reports.count();
        load(logic);
        EXPECT_EQ(recorder->calls, c.paneCalls);
        EXPECT_EQ(joined(logic.getProviderTypes()), c.providerTypes);
        EXPECT_EQ(reports.count() - before, c.reports);
        // Cases that expect the temporary store also check its caption. Collections count from 1,
        // so it is item 3, after the two PC stores.
        if (c.providerTypes.find(u"Temporary") != std::u16string::npos) {
            EXPECT_EQ(logic.GetProviderNames()->item(3), caption("Directory_UI_TemporaryStorage"));
        }
    }
}

TEST_F(ViewLogicTest, CanceledOutlookLeavesTheAddressBookUnsearched) {
    // The model is scripted directly on the reference that addProvider returns.
    fake.addProvider(u"DeviceOutlook", u"Outlook", u"outlook", pcSchema()).download.result = CommandCanceled;
    fake.addProvider(u"DeviceWAB", u"Address Book", u"wab", pcSchema());
    auto logic = pc();
    load(*logic);
    // The journal must end here: no search for the Address Book may follow.
    EXPECT_EQ(fake.journal().back(), "Download Outlook");
    // The canceled store itself stays in the collection.
    EXPECT_EQ(logic->GetProviders()->count(), 1);
}

// Handsets are searched and listed, but unlike the PC stores they are neither opened nor
// downloaded while loading, so the journal holds just the two search calls.
TEST_F(ViewLogicTest, HandsetsAreListedWithoutBeingOpened) {
    auto& first = handset(u"Desk", u"00:01:3E:00:00:01");
    auto& late = handset(u"Lab", u"00:01:3E:00:00:02");
    // This one is marked as found by the search, and it must still appear in the list, after the
    // handset known before.
    late.foundByLook = true;
    auto logic = wlan();
    load(*logic);
    EXPECT_EQ(fake.journal(), (std::vector<std::string>{"Providers DeviceWLAN", "LookForProviders DeviceWLAN"}));
    EXPECT_EQ(pane->calls, std::vector<std::string>{"LoadProvidersFinished"});
    EXPECT_EQ(joined(logic->GetProviderNames()), u"Desk|Lab");
    // One type per provider and not one per type, so the same name is repeated to keep the
    // collections parallel.
    EXPECT_EQ(joined(logic->getProviderTypes()), u"DeviceWLAN|DeviceWLAN");
    EXPECT_EQ(joined(logic->GetProviderDevIds()), number(first.id()) + u"|" + number(late.id()));
    EXPECT_EQ(first.state, ProviderClosed);

    // Loading again makes the collections anew.
    const auto before = logic->GetProviders();
    // The second half alone is enough for a reload.
    logic->LoadProviders();
    EXPECT_NE(logic->GetProviders(), before);
    EXPECT_EQ(logic->GetProviders()->count(), 2);
    EXPECT_EQ(before->count(), 2) << "a caller's collection stays as it was";
}

TEST_F(ViewLogicTest, HandsetLoadingOutcomes) {
    // None found: empty collections, and still the pane hears of it.
    {
        // The type is known but has no handset.
        fake.addDeviceType(u"DeviceWLAN");
        auto logic = wlan();
        load(*logic);
        EXPECT_EQ(pane->calls, std::vector<std::string>{"LoadProvidersFinished"});
        // Empty is not the same as null here: after loading, the collections exist even if nothing
        // was found.
        for (const auto& collection :
             {logic->GetProviderNames(), logic->getProviderTypes(), logic->GetProviderDevIds()})
            EXPECT_EQ(collection->count(), 0);
        EXPECT_EQ(logic->GetProviders()->count(), 0);
    }
    // A failure while listing: reported once, the loading ends as canceled,
    // and what was listed before it stays.
    pane->calls.clear();
    handset(u"Desk", u"a");
    // The second of three handsets fails when its name is read. Desk is already listed by then,
    // and Hall is not reached.
    handset(u"Lab", u"b").failing = {"name"};
    handset(u"Hall", u"c");
    auto logic = wlan();
    load(*logic);
    EXPECT_EQ(pane->calls, std::vector<std::string>{"LoadProvidersCanceled"});
    ASSERT_EQ(reports.count(), 1);
    EXPECT_NE(reports.lines()[0].find("WLANViewLogic:abstractViewLogic_LoadProviders"), std::string::npos);
    EXPECT_NE(reports.lines()[0].find("Scripted failure: name"), std::string::npos);
    // Names and providers must agree: the handset whose name could not be read is in neither of
    // them.
    EXPECT_EQ(joined(logic->GetProviderNames()), u"Desk");
    EXPECT_EQ(logic->GetProviders()->count(), 1);

    // Without providers tabs (no PreLoadProviders) it is the same.
    pane->calls.clear();
    // A new logic on the same fake, where Lab still fails, so the same cancel is expected.
    auto unprepared = wlan();
    unprepared->LoadProviders();
    EXPECT_EQ(pane->calls, std::vector<std::string>{"LoadProvidersCanceled"});
    // The count includes the report of the loading before this one.
    EXPECT_EQ(reports.count(), 2);
}

// The flag counts as set when its text is exactly "1". Reading it as a number would also accept "
// 1" and "01", which must not count.
TEST_F(ViewLogicTest, AFlagSetOnlyByExactlyOne) {
    struct Case {
        const char* name;
        bool archiveFlagInSchema;
        std::vector<const char16_t*> flags;
        // When true, the entry added last is removed again before the question is asked.
        bool deleteTheOne;
        bool expected;
    };
    const std::vector<Case> cases{
        {"no A-flag property", false, {}, false, false},
        {"all reset", true, {u"0", u"0"}, false, false},
        {"one set", true, {u"0", u"1"}, false, true},
        {"a blank before the 1", true, {u" 1"}, false, false},
        {"a leading zero", true, {u"01"}, false, false},
        {"empty", true, {u""}, false, false},
        {"the set one is deleted", true, {u"0", u"1"}, true, false},
        {"no entries", true, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDirvex local;
        auto& model = local.addProvider(u"DeviceWLAN", u"H", u"h",
                                        c.archiveFlagInSchema ? handsetSchema() : without(handsetSchema(), {u"ArchiveFlag"}));
        // Ends up as the id of the last entry added, which in the deleting case is the one whose
        // flag is "1".
        LONG last = -1;
        for (const char16_t* flag : c.flags) last = model.addEntry({{u"FirstName", u"A"}, {u"ArchiveFlag", flag}});
        // Gives the handset without the property an entry all the same, so its answer does not
        // come from an empty directory.
        if (!c.archiveFlagInSchema) model.addEntry({{u"FirstName", u"A"}});
        WLANViewLogic logic(local.server());
        logic.setlocalisationprovider(lp);
        logic.addDeviceType(u"DeviceWLAN");
        logic.SetDirectoryListView(ComPtr<IDispatch>(pane.get()));
        load(logic);
        logic.setCurrentDevByIndex(0);
        if (c.deleteTheOne) {
            ComPtr<IABEntries> entries;
            // The first provider is item 1, although it was made current as position 0.
            ASSERT_EQ(logic.GetProviders()->item(1)->get_Entries(entries.put()), S_OK);
            // Removed after the loading, so the answer has to follow the entries as they are now.
            // The entry left has "0", and the expected answer turns to false.
            ASSERT_EQ(entries->Remove(last), S_OK);
        }
        EXPECT_EQ(logic.HasCurrentDeviceAnyAFlagSet(), c.expected);
    }
    // A missing property and an empty directory are ordinary cases and must not be reported.
    EXPECT_EQ(reports.count(), 0);
}

}  // namespace
