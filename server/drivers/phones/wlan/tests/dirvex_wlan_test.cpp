// A paired WLAN handset as a client of the address-book server sees it:
// through the automation objects on the apartment (test) thread, against
// the simulated handset on the loopback network.
#include "AutomationSupport.h"
#include "WlanFixture.h"
#include "core/ServerSingleton.h"
#include "wlan/CommandException.h"
#include "wlan/Driver.h"

using platform::Bstr;
using platform::ComPtr;
using namespace dirvex;
using namespace wlantest;

namespace {

// What a run of a command gives: the result that Start writes and the error code asked for
// afterwards. A refused logon, for example, is CommandFailed with kErrorPassword.
struct Outcome {
    ABCommandResult result;
    LONG code;
};

// Each test calls start first, because the helpers use provider and entries, which are null until
// then. The tests compare two sides: ids and property show the server's entries, firstNames and
// phoneBookFile the handset's.
class DirvexWlan : public testing::Test {
protected:
    // Messages still queued once the server reference is gone are dispatched before CoUninitialize
    // closes the apartment.
    void TearDown() override {
        server.reset();
        coretest::pumpMessages();
        CoUninitialize();
    }

    // The handset paired with the PIN, and the server with the WLAN driver.
    void start(handsetsim::HandsetConfig config, const std::string& pin = kPin) {
        pairHandset(kMac, pin);
        // Copied before the move below empties config: tests need it later to restart the same
        // handset and to read its phone book.
        handsetConfig = config;
        handset = std::make_unique<handsetsim::HandsetSimulator>(std::move(config));
        replaceDriverTableForTests({{wlan::kDeviceTypeWLAN, makeDriver<wlan::Driver>}});
        CoInitialize(nullptr);
        ASSERT_EQ(dirvexModule().registerServer(), S_OK);
        server = coretest::createByFactory<IABServer>(CLSID_ABServer);
        ASSERT_TRUE(server);
        ASSERT_EQ(server->get_Providers(Bstr(wlan::kDeviceTypeWLAN).get(), providers.put()), S_OK);
        ComPtr<IABLookForProviders> look;
        ASSERT_EQ(providers->LookForProviders(look.put()), S_OK);
        // The search finishes even when the paired handset does not answer, so start also serves
        // the test of an absent handset.
        EXPECT_EQ(run(look.get()).result, CommandFinished);
        SAFEARRAY* ids = nullptr;
        ASSERT_EQ(providers->getIdents(&ids), S_OK);
        const auto values = coretest::longsOf(ids);
        SafeArrayDestroy(ids);
        // One pairing gives one provider, whether or not its handset was found.
        ASSERT_EQ(values.size(), 1u);
        ASSERT_EQ(providers->get_Item(values.front(), provider.put()), S_OK);
        ASSERT_EQ(provider->get_Entries(entries.put()), S_OK);
    }

    // Fits any command interface with Start and get_LastErrorCode. Both calls return S_OK even for
    // a command that fails; the failure shows in the result and the code.
    template <class C>
    Outcome run(C* command) {
        // CommandReady is a result no test expects, so a Start that wrote nothing would be
        // noticed.
        Outcome outcome{CommandReady, 0};
        EXPECT_EQ(command->Start(-1, &outcome.result), S_OK);
        EXPECT_EQ(command->get_LastErrorCode(&outcome.code), S_OK);
        return outcome;
    }
    Outcome open() {
        ComPtr<IABOpen> command;
        EXPECT_EQ(provider->Open(command.put()), S_OK);
        return run(command.get());
    }
    // Counts the command's events.
    Outcome download() {
        ComPtr<IABDownload> command;
        EXPECT_EQ(provider->Download(command.put()), S_OK);
        // Connected before the run, or events sent during it would be missed.
        coretest::Connection connection(command.get(), DIID__IABDownloadEvents);
        const Outcome outcome = run(command.get());
        // Events may still wait in this thread's queue when Start returns, so they are dispatched
        // before the sink is counted. The counts replace those of an earlier download.
        coretest::pumpMessages();
        progressEvents = connection.sink().count(dispid::Event_Progress);
        finishedEvents = connection.sink().count(dispid::Event_Finished);
        return outcome;
    }
    Outcome upload() {
        ComPtr<IABUpload> command;
        EXPECT_EQ(provider->Upload(command.put()), S_OK);
        return run(command.get());
    }
    ABProviderStates state() {
        ABProviderStates value = ProviderSearching;
        EXPECT_EQ(provider->get_State(&value), S_OK);
        return value;
    }
    std::vector<LONG> ids() {
        SAFEARRAY* array = nullptr;
        EXPECT_EQ(entries->getIdents(&array), S_OK);
        auto values = coretest::longsOf(array);
        // The array belongs to the caller, who frees it once the ids are copied.
        SafeArrayDestroy(array);
        return values;
    }
    // A property set through the returned object changes the entry in the collection; the upload
    // test relies on this when it changes a last name without adding anything.
    ComPtr<IABEntry> entry(LONG id) {
        ComPtr<IABEntry> result;
        EXPECT_EQ(entries->get_Item(id, result.put()), S_OK);
        return result;
    }
    std::u16string property(LONG id, const char* name) {
        Bstr value;
        EXPECT_EQ(entry(id)->get_Property(Bstr(name).get(), value.put()), S_OK);
        return value.wide();
    }
    void set(IABEntry* e, const char* name, const char* value) {
        EXPECT_EQ(e->put_Property(Bstr(name).get(), Bstr(value).get()), S_OK);
    }
    // A new entry added to the provider's entries.
    LONG add(const char* first) {
        ComPtr<IABEntry> fresh, stored;
        EXPECT_EQ(entries->Create(fresh.put()), S_OK);
        set(fresh.get(), "FirstName", first);
        set(fresh.get(), "LastName", "Added");
        set(fresh.get(), "NumberOfficeInter", "+49 89 7000");
        set(fresh.get(), "ArchiveFlag", "0");
        EXPECT_EQ(fresh->Add(stored.put()), S_OK);
        // The id is taken from the end of the list, which relies on a new entry being listed last.
        // With no entries at all the answer is -1.
        const auto all = ids();
        return all.empty() ? -1 : all.back();
    }
    // Reads the handset's side, not the server's: field 0 of each record in the phone book file is
    // the first name.
    std::vector<std::u16string> firstNames() {
        std::vector<std::u16string> names;
        for (const auto& [index, fields] : phoneBookFile(handsetConfig)) names.push_back(fields.at(0));
        return names;
    }

    // Declared first and so destroyed last: the handset and the server objects go while the
    // loopback network still exists.
    LoopbackNet net;
    handsetsim::HandsetConfig handsetConfig;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<IABServer> server;
    ComPtr<IABProviders> providers;
    ComPtr<IABProvider> provider;
    ComPtr<IABEntries> entries;
    int progressEvents = 0;
    int finishedEvents = 0;
};

TEST_F(DirvexWlan, PairedHandsetFoundIsAClosedProvider) {
    start(protectedHandset(net));
    EXPECT_EQ(state(), ProviderClosed);
    Bstr uid, name;
    EXPECT_EQ(provider->get_UID(uid.put()), S_OK);
    EXPECT_EQ(provider->get_name(name.put()), S_OK);
    EXPECT_EQ(uid.wide(), u"00:01:3E:00:00:01");
    // The name comes from the handset; the pairing itself was stored under another one.
    EXPECT_EQ(name.wide(), u"Desk phone");
}

TEST_F(DirvexWlan, PairedHandsetNotFoundIsNotAvailable) {
    auto elsewhere = protectedHandset(net);
    // The only handset on the network answers with a MAC that is not paired, so the paired one
    // stays missing.
    elsewhere.mac = "00:01:3e:55:55:55";
    start(elsewhere);
    EXPECT_EQ(state(), ProviderNotAvail);
    const Outcome outcome = open();
    EXPECT_EQ(outcome.result, CommandFailed);
    EXPECT_EQ(outcome.code, wlan::kErrorDeviceNotFound);
}

TEST_F(DirvexWlan, OpenWithTheRightPinWrongPinAndBlocked) {
    start(protectedHandset(net), "111111");
    for (int i = 0; i < 3; ++i) {
        const Outcome refused = open();
        EXPECT_EQ(refused.result, CommandFailed);
        EXPECT_EQ(refused.code, wlan::kErrorPassword);
    }
    // Only the pairing changes and no search follows: open reads the PIN from the pairing anew.
    pairHandset(kMac, kPin);
    EXPECT_EQ(open().code, wlan::kErrorLogonFailed) << "blocked after the third refusal";

    // Dropped explicitly first. The assignment alone would build the new simulator while the old
    // one still ran.
    handset.reset();
    handset = std::make_unique<handsetsim::HandsetSimulator>(handsetConfig);  // restarted: no longer blocked
    const Outcome opened = open();
    EXPECT_EQ(opened.result, CommandFinished);
    EXPECT_EQ(state(), ProviderOpened);
}

TEST_F(DirvexWlan, DownloadOfAThousandEntriesWithOneProgressEach) {
    start(protectedHandset(net, 1000));
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(download().result, CommandFinished);
    EXPECT_EQ(progressEvents, 1000);
    EXPECT_EQ(finishedEvents, 1);
    const auto present = ids();
    ASSERT_EQ(present.size(), 1000u);
    EXPECT_EQ(property(present.front(), "FirstName"), u"First1");
    // The home number is 0301 followed by the index, so entry 1000 has 03011000.
    EXPECT_EQ(property(present.back(), "NumberHomeIp"), u"03011000");
}

TEST_F(DirvexWlan, UploadOfNewChangedAndDeletedEntries) {
    start(protectedHandset(net, 3));
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const auto present = ids();
    set(entry(present[0]).get(), "LastName", "Changed");
    EXPECT_EQ(entries->Remove(present[1]), S_OK);
    add("Fresh");
    EXPECT_EQ(upload().result, CommandFinished);
    const auto book = phoneBookFile(handsetConfig);
    // Three entries, less the removed one, plus the new one.
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book.at(1).at(1), u"Changed");
    // The removed entry frees index 2 before the new one is written, so Fresh takes it and First3
    // keeps index 3.
    EXPECT_EQ(book.at(2).at(0), u"Fresh");
    EXPECT_EQ(book.at(2).at(4), u"+49 89 7000");
    EXPECT_EQ(book.at(3).at(0), u"First3");
    EXPECT_EQ(ids().size(), 3u);
}

TEST_F(DirvexWlan, FullPhoneBookGives1112) {
    auto config = protectedHandset(net, 4);
    // Four entries in a book for five leave one free place: the first addition fits and the next
    // two are refused.
    config.capacity = 5;
    start(config);
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const LONG kept = add("Fits");
    const LONG refused1 = add("Refused1");
    const LONG refused2 = add("Refused2");
    const Outcome outcome = upload();
    // The upload as a whole fails although one entry was written. The refused entries leave the
    // server's collection, the accepted one stays.
    EXPECT_EQ(outcome.result, CommandFailed);
    EXPECT_EQ(outcome.code, wlan::kErrorFullAddressBook);
    const auto present = ids();
    EXPECT_NE(std::find(present.begin(), present.end(), kept), present.end());
    EXPECT_EQ(std::find(present.begin(), present.end(), refused1), present.end());
    EXPECT_EQ(std::find(present.begin(), present.end(), refused2), present.end());
    EXPECT_EQ(firstNames(), (std::vector<std::u16string>{u"First1", u"First2", u"First3", u"First4", u"Fits"}));
}

TEST_F(DirvexWlan, HandsetClosingMidDownloadAndMidUpload) {
    auto config = protectedHandset(net, 6);
    config.misbehave.closeAfterEntries = 3;
    config.misbehave.closeAfterWrites = 2;
    start(config);
    ASSERT_EQ(open().result, CommandFinished);
    const Outcome broken = download();
    EXPECT_EQ(broken.result, CommandFailed);
    EXPECT_NE(broken.code, 0);
    // The entries read before the connection broke are kept.
    EXPECT_EQ(ids().size(), 3u);

    // The broken connection has to be opened again before the next command.
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().result, CommandFinished) << "what was read is not written back";
    EXPECT_EQ(firstNames().size(), 6u);

    add("A");
    add("B");
    add("C");
    ASSERT_EQ(open().result, CommandFinished);
    const Outcome cut = upload();
    EXPECT_EQ(cut.result, CommandFailed);
    EXPECT_NE(cut.code, 0);
    // Three entries from the broken download and three added ones, whether or not they reached the
    // handset.
    EXPECT_EQ(ids().size(), 6u) << "nothing lost on this side";
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().result, CommandFinished);
    // Every name stands here once: the repeated upload does not write again what had arrived
    // before the cut.
    EXPECT_EQ(firstNames(), (std::vector<std::u16string>{u"First1", u"First2", u"First3", u"First4", u"First5",
                                                         u"First6", u"A", u"B", u"C"}));
}

TEST_F(DirvexWlan, OneByteSegmentsAndMergedMessages) {
    auto config = protectedHandset(net, 2);
    config.misbehave.segmentSize = 1;
    start(config);
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    ASSERT_EQ(ids().size(), 2u);
    EXPECT_EQ(property(ids().back(), "LastName"), u"Last2");

    handset.reset();
    // The loss must be noticed first, because an open on a provider still counted as opened would
    // not connect anew.
    ASSERT_TRUE(coretest::pumpUntil([&] { return state() == ProviderNotAvail; })) << "the connection went";
    // Replaces the whole structure, which also resets segmentSize, so this half tests merged
    // messages alone.
    config.misbehave = {.mergeMessages = 4};
    seedPhoneBook(config, 25);
    handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    const Outcome reopened = open();
    ASSERT_EQ(reopened.result, CommandFinished) << reopened.code;
    ASSERT_EQ(download().result, CommandFinished);
    // The second download replaces the two entries of the first; they are not added to the 25.
    ASSERT_EQ(ids().size(), 25u);
    EXPECT_EQ(property(ids().back(), "FirstName"), u"First25");
}

}  // namespace
