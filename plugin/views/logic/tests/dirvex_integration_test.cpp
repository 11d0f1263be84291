// The handset view logic with the real address-book server (libdirvex.so,
// registered and created by its class identifier): the temporary store as
// the PC side, the handset simulator on this process's loopback network as
// the handset.
#include <gtest/gtest.h>

#include <memory>

#include "LoopbackNet.h"
#include "ViewsTestSupport.h"
#include "handsetsim/HandsetSimulator.h"
#include "handsetsim/PhoneBook.h"
#include "logic/WLANViewLogic.h"
#include "platform/dpapi.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "platform/process.h"
#include "platform/registry.h"

using namespace dirvex;
using namespace pellion;
using namespace viewstest;
using platform::Bstr;
using platform::ComPtr;

namespace {

constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "739164";

// A failed Start is only recorded here, because the fatal ASSERT macros need a function that
// returns void. The result is still handed back, so a caller that depends on the outcome must
// compare it, as the open and upload steps do with CommandFinished.
template <class Command>
ABCommandResult run(const ComPtr<Command>& command) {
    ABCommandResult result = CommandReady;
    EXPECT_EQ(command->Start(-1, &result), S_OK);
    return result;
}

class DirvexIntegration : public testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        // Registration runs in a process of its own and is waited for, since CoCreateInstance
        // below finds the server by its class identifier and fails if the library is not
        // registered yet.
        ASSERT_EQ(0, platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        CoInitialize(nullptr);
        // The pairing and the simulator's config must carry the same address and PIN; change one
        // side alone and the connection no longer matches the pairing.
        viewstest::pairHandset(kMac, kPin);
        config = net.config(1, kMac);
        config.friendlyName = "Desk phone";
        config.passwordActive = true;
        config.pin = kPin;
        config.capacity = 500;
        // The simulator is built last from the finished config. The test later reads phoneBook and
        // columns from the same config to find and decode what the handset stored.
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        ASSERT_EQ(CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()),
                  S_OK);
    }
    void TearDown() override {
        // Both interface pointers are let go before CoUninitialize. Left to the member
        // destructors, they would be released after COM had been shut down.
        store.reset();
        server.reset();
        CoUninitialize();
    }

    // The temporary store, opened and downloaded, holding the entries.
    void fillTemporaryStore(const std::vector<std::vector<std::pair<const char*, const char16_t*>>>& entries) {
        ComPtr<IABProviders> providers;
        ASSERT_EQ(server->get_Providers(Bstr("DeviceTemporaryStorage").get(), providers.put()), S_OK);
        ComPtr<IABLookForProviders> look;
        ASSERT_EQ(providers->LookForProviders(look.put()), S_OK);
        run(look);
        SAFEARRAY* ids = nullptr;
        ASSERT_EQ(providers->getIdents(&ids), S_OK);
        LONG index = 0, id = 0;
        // Index 0 picks the first provider found. This check also covers the search above, whose
        // result is not compared: with an empty array there is no element 0 and the helper stops
        // here.
        ASSERT_EQ(SafeArrayGetElement(ids, &index, &id), S_OK);
        SafeArrayDestroy(ids);
        ASSERT_EQ(providers->get_Item(id, store.put()), S_OK);
        // The search leaves the refresh of the store to its driver thread.
        ABProviderStates state = ProviderSearching;
        // Starting from ProviderSearching makes the loop ask at least once. It ends as soon as the
        // store reports ProviderClosed, or after 5000 rounds of 1 ms, so a stuck store cannot hang
        // the test.
        for (int i = 0; i < 5000 && state != ProviderClosed; ++i) {
            store->get_State(&state);
            Sleep(1);
        }
        ComPtr<IABOpen> open;
        ASSERT_EQ(store->Open(open.put()), S_OK);
        ASSERT_EQ(run(open), CommandFinished);
        ComPtr<IABEntries> storeEntries;
        ASSERT_EQ(store->get_Entries(storeEntries.put()), S_OK);
        for (const auto& values : entries) {
            // Each entry is created empty, given its properties and only then added. The stored
            // entry that Add returns is not used; the ids are read from the whole collection
            // afterwards.
            ComPtr<IABEntry> fresh, stored;
            ASSERT_EQ(storeEntries->Create(fresh.put()), S_OK);
            for (const auto& [name, value] : values)
                ASSERT_EQ(fresh->put_Property(Bstr(name).get(), Bstr(std::u16string_view(value)).get()), S_OK);
            ASSERT_EQ(fresh->Add(stored.put()), S_OK);
        }
        ids = nullptr;  // the server frees an array passed in
        ASSERT_EQ(storeEntries->getIdents(&ids), S_OK);
        // With high at -1 the loop does nothing if the bounds cannot be read. Three entries in an
        // array with bounds 0 to 2 give three ids.
        LONG low = 0, high = -1;
        SafeArrayGetLBound(ids, 1, &low);
        SafeArrayGetUBound(ids, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            SafeArrayGetElement(ids, &i, &id);
            storeIds.add(id);
        }
        SafeArrayDestroy(ids);
    }

    // Members are destroyed in reverse order, so the handset goes before the config and the
    // network declared above it.
    LoopbackNet net;
    handsetsim::HandsetConfig config;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<IABServer> server;
    ComPtr<IABProvider> store;
    EntryIdCollection storeIds;
    Reports reports;
};

TEST_F(DirvexIntegration, PCEntriesCopiedToTheHandsetAndUploaded) {
    // Each entry covers its own case: Anna has two kinds of number and a property with no handset
    // column, Bob has an overlong name and a Uri number, and Carla has no number at all.
    fillTemporaryStore({
        {{"First Name", u"Anna"}, {"Last Name", u"Berg"}, {"Private Number Ip", u"0301111"},
         {"Business Number Intl", u"+49 30 2222"}, {"Company", u"Not on a handset"}},
        {{"First Name", u"Bob"}, {"Last Name", u"Meyer-Lansky-Quist-Overlong"}, {"Mobile Number Uri", u"sip:bob@x"}},
        {{"First Name", u"Carla"}, {"Last Name", u"Cruz"}},
    });
    // A fatal failure inside fillTemporaryStore returns only from that helper, not from this test.
    // The count stops the test before it copies an incomplete set.
    ASSERT_EQ(storeIds.count(), 3);

    auto logic = std::make_shared<WLANViewLogic>(server);
    auto pane = platform::makeObject<RecordingPane>();
    logic->setlocalisationprovider(keyCaptions());
    logic->addDeviceType(u"DeviceWLAN");
    logic->SetDirectoryListView(ComPtr<IDispatch>(pane.get()));
    logic->PreLoadProviders();
    logic->LoadProviders();
    // The pane's calls are compared straight after LoadProviders, without waiting, so the
    // notification must have arrived by the time it returns, and exactly once.
    ASSERT_EQ(pane->calls, std::vector<std::string>{"LoadProvidersFinished"});
    ASSERT_EQ(logic->GetProviders()->count(), 1);
    EXPECT_EQ(logic->DevIdxByUid(platform::utf8ToUtf16(kMac)), 0);
    logic->setCurrentDevByIndex(0);
    ASSERT_EQ(logic->OpenConnection(0), CommandFinished);
    ASSERT_EQ(logic->Download(0), CommandFinished);
    EXPECT_FALSE(logic->HasCurrentDeviceAnyAFlagSet());

    // The list holds one provider and it is fetched with 1, while the device index used for the
    // same handset above is 0. Mixing up the two numberings would miss the target.
    const ComPtr<IABProvider> target = logic->GetProviders()->item(1);
    // Copying addresses the target provider; the upload that follows is started on that provider
    // directly. The phone book is read only after the upload has finished and the connection is
    // closed.
    EXPECT_TRUE(logic->CopyEntriesTo(u"DeviceTemporaryStorage", store.get(), u"DeviceWLAN", target.get(), storeIds));
    ComPtr<IABUpload> upload;
    ASSERT_EQ(target->Upload(upload.put()), S_OK);
    ASSERT_EQ(run(upload), CommandFinished);
    EXPECT_EQ(logic->CloseCurrentConnection(), CommandFinished);
    EXPECT_EQ(reports.count(), 0) << (reports.lines().empty() ? "" : reports.lines()[0]);

    // The handset's own phone book: its columns are FirstName, LastName,
    // NumberHome, TypeHome, NumberOffice, TypeOffice, NumberMobile,
    // TypeMobile, Group, ArchiveFlag; a number's type 0 is Inter, 1 Ip, 2 Uri.
    std::vector<handsetsim::Fields> rows;
    for (const auto& [index, fields] : handsetsim::PhoneBook::readFile(config.phoneBook, config.columns))
        rows.push_back(fields);
    ASSERT_EQ(rows.size(), 3u);
    const auto field = [&](std::size_t row, const char* column) {
        // The column's position in the config is also its position in a row. An unknown name gives
        // columns.size(), which at() refuses as long as the row is no longer than the column list.
        const auto at = std::find(config.columns.begin(), config.columns.end(), column) - config.columns.begin();
        return rows[row].at(static_cast<std::size_t>(at));
    };
    EXPECT_EQ(field(0, "FirstName"), u"Anna");
    EXPECT_EQ(field(0, "LastName"), u"Berg");
    EXPECT_EQ(field(0, "NumberHome"), u"0301111");
    EXPECT_EQ(field(0, "TypeHome"), u"1");
    EXPECT_EQ(field(0, "NumberOffice"), u"+49 30 2222");
    // The end of the property name decides the type column: "Private Number Ip" gave 1 above,
    // "Business Number Intl" gives 0 here and "Mobile Number Uri" gives 2 below.
    EXPECT_EQ(field(0, "TypeOffice"), u"0");
    // The full name has 27 characters: "Meyer-Lansky-Quist-" takes 19, which leaves room for just
    // the "O" of "Overlong".
    EXPECT_EQ(field(1, "LastName"), u"Meyer-Lansky-Quist-O") << "cut to the handset's 20 characters";
    EXPECT_EQ(field(1, "NumberMobile"), u"sip:bob@x");
    EXPECT_EQ(field(1, "TypeMobile"), u"2");
    EXPECT_EQ(field(2, "FirstName"), u"Carla");
    for (std::size_t row = 0; row < rows.size(); ++row) EXPECT_EQ(field(row, "ArchiveFlag"), u"0") << row;
}

}  // namespace
