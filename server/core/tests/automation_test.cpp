// The automation objects over book drivers, as the plug-in uses them: on
// the test's thread, which is the apartment thread.
#include "AutomationSupport.h"
#include "core/ServerSingleton.h"
#include "platform/debug.h"

using comm::DispatchWindow;
using comm::MessageHandler;
using comm::PumpingWait;

using platform::Bstr;
using platform::ComPtr;
using namespace dirvex;

namespace coretest {
namespace {

// Gives each test fresh drivers and a running server. The test's own thread becomes the apartment:
// objects are created and called on it, and events are expected to arrive on it.
class Automation : public testing::Test {
protected:
    void SetUp() override {
        // Two entries, so a complete download reports progress twice. "SMIT" is as long as the
        // field "Last Name" allows.
        drivers.wlanBook = {{1, {{"First Name", u"Anna"}, {"Last Name", u"SMIT"}}},
                            {2, {{"First Name", u"Bert"}, {"Last Name", u"Berg"}}}};
        // Called after the books are filled and before table() copies them, so a derived fixture
        // can still change what the devices hold.
        prepare();
        // Must come before the server is created, since the server makes its drivers from this
        // table.
        replaceDriverTableForTests(drivers.table());
        // A null argument puts the thread into a single-threaded apartment, where calls from other
        // threads arrive through its message queue.
        CoInitialize(nullptr);
        ASSERT_EQ(dirvexModule().registerServer(), S_OK);
        apartment = GetCurrentThreadId();
        server = createByFactory<IABServer>(CLSID_ABServer);
        ASSERT_TRUE(server);
    }
    void TearDown() override {
        // The test's own pointers are gone by now, so this drops the last reference. Pumping
        // follows to deliver what was still queued, and COM is closed last because both steps may
        // need it.
        server.reset();
        pumpMessages();
        CoUninitialize();
    }
    virtual void prepare() {}

    ComPtr<IABProviders> providers(const char* type) {
        ComPtr<IABProviders> result;
        EXPECT_EQ(server->get_Providers(Bstr(type).get(), result.put()), S_OK);
        return result;
    }
    // An unknown id is not an error for get_Item: the result is a null pointer with S_OK. A test
    // that is unsure of the id has to check the pointer.
    ComPtr<IABProvider> provider(const char* type, LONG id) {
        ComPtr<IABProvider> result;
        EXPECT_EQ(providers(type)->get_Item(id, result.put()), S_OK);
        return result;
    }
    // With -1, COM's true, Start returns when the command has ended; with 0 it returns at once. A
    // command that fails still gives S_OK here, and its outcome is in the result.
    template <class C>
    ABCommandResult run(C* command, LONG sync = -1) {
        ABCommandResult result = CommandReady;
        EXPECT_EQ(command->Start(sync, &result), S_OK);
        return result;
    }
    // Makes a new command for each call, because a finished one cannot be started again.
    ABCommandResult download(IABProvider* p) {
        ComPtr<IABDownload> command;
        EXPECT_EQ(p->Download(command.put()), S_OK);
        return run(command.get());
    }
    ABCommandResult upload(IABProvider* p) {
        ComPtr<IABUpload> command;
        EXPECT_EQ(p->Upload(command.put()), S_OK);
        return run(command.get());
    }
    std::vector<LONG> entryIds(IABProvider* p) {
        ComPtr<IABEntries> entries;
        EXPECT_EQ(p->get_Entries(entries.put()), S_OK);
        SAFEARRAY* ids = nullptr;
        EXPECT_EQ(entries->getIdents(&ids), S_OK);
        auto values = longsOf(ids);
        // The array belongs to the caller once getIdents has returned it, so it is freed after its
        // values are copied.
        SafeArrayDestroy(ids);
        return values;
    }
    void expectAllOnApartment(const EventSink& sink) {
        for (const auto& e : sink.events) EXPECT_EQ(e.thread, apartment);
    }

    // Declared before server, so it is destroyed after it. The driver factories write into this
    // member and must not outlive it.
    BookDrivers drivers;
    DWORD apartment = 0;
    ComPtr<IABServer> server;
};

TEST_F(Automation, ProvidersOfADeviceTypeWithNameStateAndUid) {
    auto wlan = providers("DeviceWLAN");
    Bstr type;
    ASSERT_EQ(wlan->get_DeviceType(type.put()), S_OK);
    EXPECT_EQ(text(type), u"DeviceWLAN");

    // A null array asks getIdents to make one.
    SAFEARRAY* ids = nullptr;
    ASSERT_EQ(wlan->getIdents(&ids), S_OK);
    EXPECT_EQ(longsOf(ids), (std::vector<LONG>{1, 2}));
    SafeArrayDestroy(ids);
    // A caller's array, larger or smaller, comes back holding exactly the ids.
    for (ULONG size : {5u, 1u}) {
        SAFEARRAY* passed = SafeArrayCreateVector(VT_I4, 0, size);
        ASSERT_EQ(wlan->getIdents(&passed), S_OK);
        EXPECT_EQ(longsOf(passed), (std::vector<LONG>{1, 2})) << size;
        SafeArrayDestroy(passed);
    }

    ComPtr<IABProvider> handset;
    ASSERT_EQ(wlan->get_Item(1, handset.put()), S_OK);
    Bstr name, uid;
    // Starts with a state the test does not expect, so a call that leaves it unwritten is noticed.
    ABProviderStates state = ProviderSearching;
    EXPECT_EQ(handset->get_name(name.put()), S_OK);
    EXPECT_EQ(handset->get_UID(uid.put()), S_OK);
    EXPECT_EQ(handset->get_State(&state), S_OK);
    EXPECT_EQ(text(name), u"Handset 1");
    EXPECT_EQ(text(uid), u"UID-1");
    EXPECT_EQ(state, ProviderClosed);

    ComPtr<IABProvider> none;
    // No handset has id 7: the call succeeds and gives nothing.
    EXPECT_EQ(wlan->get_Item(7, none.put()), S_OK);
    EXPECT_FALSE(none);

    // The same through late binding, by name and by DISPID.
    platform::Variant late;
    ASSERT_EQ(platform::invokeByName(handset.get(), "name", DISPATCH_PROPERTYGET, {}, &late), S_OK);
    EXPECT_EQ(late.toText(), u"Handset 1");
    platform::Variant count;
    // Late binding passes no array; the ids come back as the call's return value, inside the
    // variant.
    ASSERT_EQ(platform::invokeById(wlan.get(), dispid::Providers_getIdents, DISPATCH_METHOD, {}, &count), S_OK);
    EXPECT_EQ(longsOf(count.parray), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(platform::invokeByName(wlan.get(), "NoSuchMember", DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Automation, AFailingMethodReportsItsTextAsErrorInformation) {
    platform::DebugCapture log;
    ComPtr<IABProviders> unknown;
    EXPECT_EQ(server->get_Providers(Bstr("DeviceNone").get(), unknown.put()), AB_E_INTERNAL);
    // Error information is kept per thread, and a later failure would replace it, so it is read
    // right after the call it belongs to.
    EXPECT_EQ(platform::takeErrorDescription(), u"Driver does not exists");

    auto handset = provider("DeviceWLAN", 1);
    ComPtr<IABEntries> entries;
    ASSERT_EQ(handset->get_Entries(entries.put()), S_OK);
    EXPECT_EQ(entries->Remove(999), AB_E_INTERNAL);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object off the thread. A second call would find nothing, so all three
    // details are read from this one.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr description, source;
    GUID guid{};
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&guid);
    EXPECT_EQ(text(description), u"Entry:  not found");
    EXPECT_EQ(text(source), u"Dirvex.ABEntries.1");
    EXPECT_EQ(guid, IID_IABEntries);
    // The log line is looked for in two pieces, which leaves open what stands between the
    // brackets.
    EXPECT_TRUE(log.contains("[ERROR][ERROR][("));
    EXPECT_TRUE(log.contains(")][CABEntries::Remove]Entry:  not found"));

    auto support = entries.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    // Each object vouches for its own interface alone: the entries say no for the provider's.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IABEntries), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IABProvider), S_FALSE);

    ComPtr<IABSchema> schema;
    ASSERT_EQ(handset->get_Schema(schema.put()), S_OK);
    ComPtr<IABPropDef> def;
    // The two lookups fail in different ways. A bad index is an error with a text, while an
    // unknown name gives S_OK and a null definition.
    EXPECT_EQ(schema->get_Item(-1, def.put()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"PropDef not found - index out of bound");
    EXPECT_EQ(schema->get_PropDef(Bstr("Nickname").get(), def.put()), S_OK);
    EXPECT_FALSE(def);
    ASSERT_EQ(schema->get_PropDef(Bstr("Last Name").get(), def.put()), S_OK);
    LONG length = 0;
    ABValidateResult valid = ValidateFailed;
    EXPECT_EQ(def->get_Length(&length), S_OK);
    // "Smithson" has eight characters against a length of 4. The verdict comes back in valid, and
    // the call itself succeeds.
    EXPECT_EQ(def->Validate(Bstr("Smithson").get(), &valid), S_OK);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(valid, ValidateToLong);
}

// Runs one command synchronously with a sink connected; every event has
// fired when Start returns, so nothing is pumped afterwards.
template <class C>
void expectSynchronousRun(C* command, const IID& events, DWORD apartment, bool reportsProgress) {
    // Connected before Start, so no event can be missed, and disconnected when this function
    // returns.
    Connection connection(command, events);
    ABCommandResult result = CommandReady;
    ASSERT_EQ(command->Start(-1, &result), S_OK);
    EXPECT_EQ(result, CommandFinished);
    auto& sink = connection.sink();
    // An ASSERT, because back() on the next line needs at least one event.
    ASSERT_EQ(sink.count(dispid::Event_Finished), 1);
    // Finished has to be the last event, after all progress reports.
    EXPECT_EQ(sink.events.back().args, std::vector<LONG>{CommandFinished});
    for (const auto& e : sink.events) EXPECT_EQ(e.thread, apartment);
    // Where no progress is expected nothing is checked, so a command that does report some would
    // pass as well.
    if (reportsProgress) {
        EXPECT_GE(sink.count(dispid::Event_Progress), 1);
    }
}

TEST_F(Automation, SynchronousCommandsFireProgressAndFinishedOnTheApartmentBeforeStartReturns) {
    auto handset = provider("DeviceWLAN", 1);
    ComPtr<IABOpen> open;
    ComPtr<IABDownload> download;
    ComPtr<IABUpload> upload;
    ComPtr<IABClose> close;
    // The four commands are made while the handset is still closed. Making one runs nothing; each
    // does its work when started, in the order of the runs below.
    ASSERT_EQ(handset->Open(open.put()), S_OK);
    ASSERT_EQ(handset->Download(download.put()), S_OK);
    ASSERT_EQ(handset->Upload(upload.put()), S_OK);
    ASSERT_EQ(handset->Close(close.put()), S_OK);
    expectSynchronousRun(open.get(), DIID__IABOpenEvents, apartment, true);
    ABProviderStates state = ProviderSearching;
    handset->get_State(&state);
    EXPECT_EQ(state, ProviderOpened);
    expectSynchronousRun(download.get(), DIID__IABDownloadEvents, apartment, true);
    EXPECT_EQ(entryIds(handset.get()), (std::vector<LONG>{1, 2}));
    // The store has just been downloaded and holds no changes, so there is nothing to write and no
    // progress to report.
    expectSynchronousRun(upload.get(), DIID__IABUploadEvents, apartment, false);
    expectSynchronousRun(close.get(), DIID__IABCloseEvents, apartment, false);
    handset->get_State(&state);
    EXPECT_EQ(state, ProviderClosed);
}

TEST_F(Automation, AsynchronousCommandsReportTheirRunThroughEvents) {
    auto handset = provider("DeviceWLAN", 1);
    ComPtr<IABDownload> command;
    ASSERT_EQ(handset->Download(command.put()), S_OK);
    Connection connection(command.get(), DIID__IABDownloadEvents);
    ABCommandResult started = run(command.get(), 0);
    // The driver's thread may have begun or even ended the work by the time Start returns, so the
    // test asks just for a state from waiting onwards.
    EXPECT_GE(started, CommandWaiting);
    // An asynchronous command's events reach the sink when this thread dispatches messages, hence
    // the pumping.
    ASSERT_TRUE(pumpUntil([&] { return connection.sink().count(dispid::Event_Finished) == 1; }));
    ABCommandResult status = CommandReady;
    EXPECT_EQ(command->get_Status(&status), S_OK);
    EXPECT_EQ(status, CommandFinished);
    // One report for each of the handset's two entries. The second carries value 2 and size 2.
    EXPECT_EQ(connection.sink().count(dispid::Event_Progress), 2);
    EXPECT_EQ(connection.sink().events[1].args, (std::vector<LONG>{2, 2}));
    expectAllOnApartment(connection.sink());

    ABCommandResult again = CommandReady;
    // A command is good for one run. Starting it again is refused with an error and does not
    // repeat the work.
    EXPECT_EQ(command->Start(0, &again), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Command already finished");
}

TEST_F(Automation, AFailedCommandLeavesItsCodeInLastErrorCode) {
    auto handset = provider("DeviceWLAN", 1);
    // Set before Upload makes the command, which takes the work at that moment. The code 1112 has
    // to come through the framework unchanged.
    drivers.wlan->nextWork = [](BookCommand&) { throw drv::CommandException("phone book full", 1112); };
    ComPtr<IABUpload> command;
    ASSERT_EQ(handset->Upload(command.put()), S_OK);
    Connection connection(command.get(), DIID__IABUploadEvents);
    // Starts at -1 to tell an unwritten result from the 0 that a command gives before it has run.
    LONG code = -1;
    EXPECT_EQ(command->get_LastErrorCode(&code), S_OK);
    EXPECT_EQ(code, 0);
    // The failure shows in the result and in the Finished event; Start itself still returns S_OK,
    // which run checks.
    EXPECT_EQ(run(command.get()), CommandFailed);
    EXPECT_EQ(command->get_LastErrorCode(&code), S_OK);
    EXPECT_EQ(code, 1112);
    ASSERT_EQ(connection.sink().count(dispid::Event_Finished), 1);
    EXPECT_EQ(connection.sink().events.back().args, std::vector<LONG>{CommandFailed});
}

TEST_F(Automation, CancelAndReleaseOfRunningCommands) {
    auto handset = provider("DeviceWLAN", 1);
    // Work that does not end by itself in good time, so the cancel surely meets a command that is
    // waiting or running.
    drivers.wlan->nextWork = [](BookCommand& c) { untilCancelled(c); };
    ComPtr<IABDownload> command;
    ASSERT_EQ(handset->Download(command.put()), S_OK);
    Connection connection(command.get(), DIID__IABDownloadEvents);
    run(command.get(), 0);
    EXPECT_EQ(command->Cancel(), S_OK);
    // Read without pumping first: the status is already cancelled when Cancel returns, while the
    // Finished event still has to come through the message queue.
    ABCommandResult status = CommandReady;
    command->get_Status(&status);
    EXPECT_EQ(status, CommandCanceled);
    ASSERT_TRUE(pumpUntil([&] { return connection.sink().count(dispid::Event_Finished) == 1; }));
    EXPECT_EQ(connection.sink().events.back().args, std::vector<LONG>{CommandCanceled});

    // Released while running: no Finished, and the queue takes the next one.
    drivers.wlan->nextWork = [](BookCommand& c) { untilCancelled(c); };
    ComPtr<IABDownload> released;
    ASSERT_EQ(handset->Download(released.put()), S_OK);
    // Advised by hand and not through a Connection, which would hold a reference to the command,
    // so that the reset below would not release it.
    auto sink = platform::makeObject<EventSink>(DIID__IABDownloadEvents);
    DWORD cookie = 0;
    ASSERT_EQ(platform::adviseSink(released.get(), DIID__IABDownloadEvents, sink.get(), &cookie), S_OK);
    run(released.get(), 0);
    released.reset();
    // This command goes to the same driver, so it finishes in time if releasing the other one has
    // ended its wait.
    EXPECT_EQ(download(handset.get()), CommandFinished);
    // Gives a late event the chance to arrive; without this the count of 0 would prove little.
    pumpMessages();
    EXPECT_EQ(sink->count(dispid::Event_Finished), 0);
}

TEST_F(Automation, DriverReportsFireDevicesListChangedAndEntriesChangedOnTheApartment) {
    auto wlan = providers("DeviceWLAN");
    Connection listEvents(wlan.get(), DIID__IABProvidersEvents);
    ComPtr<IABLookForProviders> look;
    ASSERT_EQ(wlan->LookForProviders(look.put()), S_OK);
    EXPECT_EQ(run(look.get()), CommandFinished);
    // The search is over, but the list's events are separate from those of the command, so they
    // are waited for here.
    ASSERT_TRUE(pumpUntil([&] { return listEvents.sink().count(dispid::Event_DevicesListChanged) >= 2; }));
    // The driver started with ids 1 and 2, so the device found is 3. Its adding and its state
    // arrive in the order the search work caused them.
    EXPECT_EQ(listEvents.sink().events[0].args, (std::vector<LONG>{DeviceAdded, 3}));
    EXPECT_EQ(listEvents.sink().events[1].args, (std::vector<LONG>{DeviceStateChanged, 3}));
    expectAllOnApartment(listEvents.sink());

    auto handset = provider("DeviceWLAN", 3);
    ASSERT_TRUE(handset);
    Connection entryEvents(handset.get(), DIID__IABProviderEvents);
    // A plain thread plays the driver, so the report surely starts outside the apartment.
    std::thread driverSide([&] { drivers.wlan->findDevice(3)->notifyEntriesChanged(EntryChanged, 0); });
    // Joining before any pumping also shows that the report does not wait for the apartment
    // thread, which dispatches nothing until pumpUntil; if it did wait, the join would hang.
    driverSide.join();
    ASSERT_TRUE(pumpUntil([&] { return entryEvents.sink().count(dispid::Event_EntriesChanged) == 1; }));
    EXPECT_EQ(entryEvents.sink().events[0].args, (std::vector<LONG>{EntryChanged, 0}));
    expectAllOnApartment(entryEvents.sink());
}

TEST_F(Automation, EditedEntriesReachTheDeviceOnlyWithTheNextUpload) {
    auto handset = provider("DeviceWLAN", 1);
    ASSERT_EQ(download(handset.get()), CommandFinished);
    ComPtr<IABEntries> entries;
    ASSERT_EQ(handset->get_Entries(entries.put()), S_OK);

    ComPtr<IABEntry> fresh, stored, second;
    // Create gives an entry that is not yet in the store. It serves as a template until Add.
    ASSERT_EQ(entries->Create(fresh.put()), S_OK);
    LONG empty = 0;
    EXPECT_EQ(fresh->get_Empty(Bstr("First Name").get(), &empty), S_OK);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(fresh->put_Property(Bstr("First Name").get(), Bstr("Carl").get()), S_OK);
    // Setting empty text counts as setting the field: afterwards get_Empty answers 0, where an
    // untouched field answers 1.
    EXPECT_EQ(fresh->put_Property(Bstr("Last Name").get(), Bstr("").get()), S_OK);
    EXPECT_EQ(fresh->get_Empty(Bstr("Last Name").get(), &empty), S_OK);
    EXPECT_EQ(empty, 0);
    // Add stores a copy and leaves fresh as it is. Adding it twice makes two entries, and the
    // later change to fresh reaches neither.
    ASSERT_EQ(fresh->Add(stored.put()), S_OK);
    ASSERT_EQ(fresh->Add(second.put()), S_OK);
    EXPECT_EQ(fresh->put_Property(Bstr("First Name").get(), Bstr("Changed later").get()), S_OK);
    Bstr value;
    EXPECT_EQ(stored->get_Property(Bstr("First Name").get(), value.put()), S_OK);
    EXPECT_EQ(text(value), u"Carl");
    // An entry that is already in the store cannot be added again.
    EXPECT_EQ(stored->Add(second.put()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Cannot add entry which already exists");
    EXPECT_EQ(stored->put_Property(Bstr("Nickname").get(), Bstr("x").get()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"No such field found: Nickname");
    ComPtr<IABEntry> clone;
    EXPECT_EQ(stored->Clone(clone.put()), S_OK);
    EXPECT_FALSE(clone);

    // Two handles on one entry see each other's changes.
    ComPtr<IABEntry> anna, annaAgain;
    ASSERT_EQ(entries->get_Item(1, anna.put()), S_OK);
    ASSERT_EQ(entries->get_Item(1, annaAgain.put()), S_OK);
    // The handles are separate objects, so the shared change below comes from the entry behind
    // them.
    EXPECT_NE(anna.get(), annaAgain.get());
    EXPECT_EQ(anna->put_Property(Bstr("First Name").get(), Bstr("Annabel").get()), S_OK);
    EXPECT_EQ(annaAgain->get_Property(Bstr("First Name").get(), value.put()), S_OK);
    EXPECT_EQ(text(value), u"Annabel");
    EXPECT_EQ(entries->Remove(2), S_OK);
    const auto ids = entryIds(handset.get());
    // Entries 1 and 2 less the removed one, plus the two added. The ids of the new ones are not
    // fixed here, so the test checks the number and the known ids.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 0);

    // Nothing has reached the device yet.
    EXPECT_EQ(drivers.wlan->findDevice(1)->book(), drivers.wlanBook);

    ComPtr<IABUpload> command;
    ASSERT_EQ(handset->Upload(command.put()), S_OK);
    Connection connection(command.get(), DIID__IABUploadEvents);
    EXPECT_EQ(run(command.get()), CommandFinished);
    // Entry 1 changed, entry 2 removed and two entries added make four.
    EXPECT_EQ(connection.sink().count(dispid::Event_Progress), 4);  // one per changed entry
    const auto book = drivers.wlan->findDevice(1)->book();
    // The removal was written too: two rows less one plus two are three.
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book.at(1).at("First Name"), u"Annabel");
    EXPECT_EQ(book.count(2), 0u);
    int carls = 0;
    // The ids of the added entries are unknown to the test, so it counts the rows by first name.
    for (const auto& [id, row] : book) carls += row.at("First Name") == u"Carl";
    EXPECT_EQ(carls, 2);
}

TEST_F(Automation, MatchFindsThePersonAfterCutToLength) {
    auto handset = provider("DeviceWLAN", 1);
    ASSERT_EQ(download(handset.get()), CommandFinished);
    ComPtr<IABEntries> entries;
    ASSERT_EQ(handset->get_Entries(entries.put()), S_OK);
    ComPtr<IABEntry> wanted, found;
    ASSERT_EQ(entries->Create(wanted.put()), S_OK);
    // Stored as "SMIT": the handset's field holds four characters.
    wanted->put_Property(Bstr("Last Name").get(), Bstr("Smithson").get());
    wanted->put_Property(Bstr("First Name").get(), Bstr("anna").get());
    // Cut to four characters the last name is "Smit", which matches the stored "SMIT" without
    // regard to case, as "anna" matches "Anna".
    ASSERT_EQ(wanted->Match(found.put()), S_OK);
    ASSERT_TRUE(found);
    Bstr first;
    found->get_Property(Bstr("First Name").get(), first.put());
    EXPECT_EQ(text(first), u"Anna");

    // "First Name" is not cut to four characters, so "Annabel" is compared in full and no longer
    // fits.
    wanted->put_Property(Bstr("First Name").get(), Bstr("Annabel").get());
    EXPECT_EQ(wanted->Match(found.put()), S_OK);
    // No match is not an error, and the entry found before is replaced by null.
    EXPECT_FALSE(found);
}

TEST_F(Automation, ReleasingTheLastObjectStopsEveryDriver) {
    platform::DebugCapture log;
    auto handset = provider("DeviceWLAN", 1);
    // A live object keeps the module loaded.
    EXPECT_EQ(dirvexModule().canUnloadNow(), S_FALSE);
    server.reset();
    EXPECT_FALSE(drivers.wlan->stopped);  // the provider still holds the server
    EXPECT_FALSE(log.contains("[TOVU Server stopped]"));
    // The handset is the last object, so the drivers stop inside this call and the checks below
    // need no waiting.
    handset.reset();
    // The fixture's shared pointers keep the stopped drivers alive, so their flags can still be
    // read.
    EXPECT_TRUE(drivers.wab->stopped);
    EXPECT_TRUE(drivers.outlook->stopped);
    EXPECT_TRUE(drivers.wlan->stopped);
    EXPECT_TRUE(log.contains("[TOVU Server stopped]"));
    EXPECT_FALSE(ServerSingleton::exists());
    // With the last object gone nothing holds the module any more.
    EXPECT_EQ(dirvexModule().canUnloadNow(), S_OK);
}

TEST_F(Automation, AHandlerRunDuringTheStopMayCreateAndReleaseServerObjects) {
    // Stands for client code that runs from the message queue while the server is being stopped.
    // It is declared before the window, so it outlives the window that calls it.
    struct Handler : MessageHandler {
        bool handleMessage(UINT, WPARAM, LPARAM, LRESULT*) override {
            HRESULT h = E_FAIL;
            auto nested = createByFactory<IABServer>(CLSID_ABServer, &h);
            created = SUCCEEDED(h) && nested;
            // Released inside the handler, so this server object, too, comes and goes while the
            // outer stop is still under way.
            nested.reset();
            return true;
        }
        bool created = false;
    } handler;
    DispatchWindow window;
    window.addHandler(WM_USER + 7, &handler);
    // Runs inside server.reset() below, on this thread, so the locals captured by reference are
    // still there.
    drivers.wlan->onStop = [&] {
        // Posted and not sent, so the handler runs from the message loop of the wait that follows.
        PostMessageA(window.hwnd(), WM_USER + 7, 0, 0);
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // The event is never signalled, so the wait lasts to its limit of 20 and dispatches
        // messages meanwhile, the posted one among them.
        PumpingWait(never, 20);
        CloseHandle(never);
    };
    server.reset();
    // Shows that the handler really ran during the stop and that its creation succeeded; without
    // this the two checks below could pass for the wrong reason.
    EXPECT_TRUE(handler.created);
    EXPECT_FALSE(ServerSingleton::exists());
    // The nested creation and release must leave the count balanced.
    EXPECT_EQ(serverReferences(), 0);
}


// A plain TEST, since the fixture's SetUp insists on a server that starts. The table it leaves
// behind does no harm to the other tests, because SetUp installs its own.
TEST(AutomationStart, AServerThatCannotStartFailsTheCreationAndLeavesNothingBehind) {
    replaceDriverTableForTests({{"DeviceWAB", [](int) -> std::shared_ptr<abstract::Driver> {
                                     // Thrown while the server makes its drivers. It must not
                                     // cross the COM boundary as an exception: the client gets
                                     // AB_E_INTERNAL, with this text as the error information.
                                     throw std::runtime_error("store not reachable");
                                 }}});
    // Starts as success, so a creation that never set it would fail the check.
    HRESULT h = S_OK;
    auto server = createByFactory<IABServer>(CLSID_ABServer, &h);
    EXPECT_FALSE(server);
    EXPECT_EQ(h, AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"store not reachable");
    // The failed creation has to give back the reference it took, or the module could not be
    // unloaded.
    EXPECT_EQ(serverReferences(), 0);
    EXPECT_EQ(dirvexModule().canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace coretest
