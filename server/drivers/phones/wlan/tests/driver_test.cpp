// The driver and its devices through the command framework, against the
// handset simulator on the loopback network.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WlanFixture.h"
#include "comm/NetworkSettings.h"
#include "comm/TextConversion.h"
#include "platform/debug.h"
#include "wlan/CommandException.h"
#include "wlan/Driver.h"

using comm::HandsetLogonConstant;
using comm::HandsetLogonDigest;
using comm::Utf8ToWide;

namespace {

using namespace wlantest;
using namespace std::chrono_literals;

// Gives the field as text and ignores what getOrEmpty returns. A test that must know whether a
// field is null asks isNull itself.
std::u16string value(const DS::Entry& entry, const std::string& field) {
    std::u16string text;
    entry.getOrEmpty(field, text);
    return text;
}

// Works on the driver's own objects, without the automation layer. Tests go through found or
// opened, or call the single steps where the order or the pairing matters. The handset's side is
// checked through phoneBookFile(config) and the simulator's counters, the driver's side through
// the entry states.
class WlanDriver : public testing::Test {
protected:
    // The driver stops while the handset still runs, so its connections end before their other
    // side goes. Either may be missing if a test ended early.
    void TearDown() override {
        if (driver) driver->stop();
        driver.reset();
        handset.reset();
    }

    void startHandset(handsetsim::HandsetConfig c) {
        // The old simulator goes before the new one is built, so two never run at once. It gets a
        // copy, and config goes on describing the current handset for phoneBookFile.
        handset.reset();
        config = std::move(c);
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    }

    // Replaces the driver without stopping an earlier one: a test that starts a second driver
    // calls stop on the first beforehand.
    void startDriver() {
        driver = std::make_shared<wlan::Driver>(1);
        driver->start();
    }

    // Starts and waits; the command's final state.
    int run(const std::shared_ptr<drv::Command>& command, CommandEvents* events = nullptr) {
        // The sink is added before the start so that no event is missed, and removed after the
        // wait because events usually lives on the caller's stack.
        if (events) command->addSink(events);
        command->start(command, true);
        const int state = command->wait();
        if (events) command->removeSink(events);
        return state;
    }

    int search() { return run(driver->getDeviceListCommand()); }

    // Looks the device up afresh at each call, so it follows the latest search. It gives the first
    // device, or null when there is none; open, download and upload therefore need a search that
    // found one.
    std::shared_ptr<wlan::Device> device() {
        std::vector<int> ids;
        driver->idents(ids);
        return ids.empty() ? nullptr : driver->findDevice(ids.front());
    }

    // Runs the device's command of that kind; its error code, 0 when it
    // finished.
    int code(std::shared_ptr<drv::Command> command, CommandEvents* events = nullptr) {
        const int state = run(command, events);
        return state == CommandFinished ? 0 : command->lastErrorCode();
    }
    int open() { return code(device()->open(device()->id())); }
    int download(CommandEvents* events = nullptr) { return code(device()->download(device()->id()), events); }
    int upload(CommandEvents* events = nullptr) { return code(device()->upload(device()->id()), events); }

    // Pairs with the PIN, starts the handset and the driver, searches.
    void found(handsetsim::HandsetConfig c, const std::string& pin = kPin) {
        pairHandset(kMac, pin);
        startHandset(std::move(c));
        startDriver();
        ASSERT_EQ(search(), CommandFinished);
    }
    // Found, and opened.
    void opened(handsetsim::HandsetConfig c) {
        found(std::move(c));
        ASSERT_EQ(open(), 0);
    }
    void opened(int entries = 0) { opened(protectedHandset(net, entries)); }

    // The mask joins entry states with |, so DS::New | DS::Modified | DS::Deleted lists whatever
    // an upload would still have to handle.
    std::vector<int> ids(std::uint16_t mask) {
        std::vector<int> result;
        device()->data().idents(result, mask);
        return result;
    }

    DS::EntryPtr addEntry(const std::u16string& first, const std::u16string& mobile = {}) {
        DS::Entry entry;
        // The fields come from the schema that is read from the handset at open, so the device
        // must have been opened before.
        entry.initValues(device()->data().schema());
        entry.set("FirstName", first);
        entry.set("LastName", u"New");
        if (!mobile.empty()) entry.set("NumberMobileInter", mobile);
        entry.set("ArchiveFlag", u"0");
        // Returns the store's own entry, not the local one: a caller can mark it deleted through
        // the pointer.
        return device()->data().insert(entry);
    }

    // Declared first and so destroyed last, after the handset and the driver that use the network.
    LoopbackNet net;
    handsetsim::HandsetConfig config;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    std::shared_ptr<wlan::Driver> driver;
};

TEST_F(WlanDriver, PairedHandsetFoundIsClosedAndTakesTheHandsetsName) {
    pairHandset(kMac, kPin, "");  // no friendly name yet: the MAC stands in
    startHandset(protectedHandset(net));
    startDriver();
    ASSERT_EQ(search(), CommandFinished);
    auto d = device();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->state(), ProviderClosed);
    EXPECT_EQ(d->uid(), kMac);
    EXPECT_EQ(d->name(), u"Desk phone");
    EXPECT_EQ(d->pin(), kPin);
    // The name learned from the handset is also written back to the pairing in the registry, where
    // it was empty before.
    Win::Registry::Key key(HKEY_CURRENT_USER, std::string(kCorporateWlanDevicesKey) + "\\" + kMac, false, KEY_READ);
    EXPECT_EQ(Win::Registry::getTextValue(key, "Friendly"), "Desk phone");
}

TEST_F(WlanDriver, PairedHandsetNotFoundIsNotAvailable) {
    pairHandset(kMac, kPin);
    auto other = protectedHandset(net);
    other.mac = "00:01:3e:99:99:99";
    startHandset(other);
    startDriver();
    ASSERT_EQ(search(), CommandFinished) << "a refresh that fails does not fail the search";
    EXPECT_EQ(device()->state(), ProviderNotAvail);
    // With no handset to ask, the name of the pairing is kept.
    EXPECT_EQ(device()->name(), u"Paired");
    auto refresh = device()->refreshState();
    // Run by itself, the refresh does report the error that the search passes over.
    EXPECT_EQ(code(refresh), wlan::kErrorDeviceNotFound);
    EXPECT_EQ(code(device()->open(device()->id())), wlan::kErrorDeviceNotFound);
}

TEST_F(WlanDriver, SearchFollowsThePairings) {
    startHandset(protectedHandset(net));
    startDriver();
    pairHandset(kMac, kPin, "Paired", kPrivateWlanDevicesKey);
    // The lower-case spelling must count as the same MAC as kMac, although the two pairings stand
    // in different lists.
    pairHandset("00:01:3e:00:00:01", kPin, "Twice");  // the same MAC in the other list
    EXPECT_EQ(search(), CommandFailed);
    // Runs the command once more by hand, because search gives the final state but not the error
    // code.
    auto failed = driver->getDeviceListCommand();
    run(failed);
    EXPECT_EQ(failed->lastErrorCode(), wlan::kErrorMacExists);
    std::vector<int> present;
    driver->idents(present);
    EXPECT_EQ(present.size(), 1u) << "the handsets before the duplicate stay";

    unpairHandset("00:01:3e:00:00:01");
    unpairHandset(kMac, kPrivateWlanDevicesKey);
    EXPECT_EQ(search(), CommandFinished);
    // idents replaces what the vector held: the one id from above must be gone.
    driver->idents(present);
    EXPECT_TRUE(present.empty());
}

TEST_F(WlanDriver, OpenWithTheRightPinReadsTheHandsetsSchema) {
    opened();
    auto d = device();
    EXPECT_EQ(d->state(), ProviderOpened);
    EXPECT_EQ(handset->counters().logons, 1);
    std::vector<std::string> fields;
    d->data().schema().fieldNames(fields);
    // These fields must be among those of the schema; others may be there too.
    for (const char* name : {"Index", "FirstName", "LastName", "NumberHomeInter", "NumberHomeIp", "NumberHomeUri",
                             "NumberOfficeUri", "NumberMobileInter", "VIP", "ArchiveFlag"})
        EXPECT_NE(std::find(fields.begin(), fields.end(), name), fields.end()) << name;
    EXPECT_EQ(d->shape().capacity, 5000);
    EXPECT_EQ(open(), 0) << "an opened device is not asked again";
    // The count of logons stays at 1, which shows that the second open sent none.
    EXPECT_EQ(handset->counters().logons, 1);
}

TEST_F(WlanDriver, WrongPinIsRefusedAndTheThirdRefusalBlocksTheHandset) {
    found(protectedHandset(net), "000000");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(open(), wlan::kErrorPassword);
    // A refused PIN leaves the device closed rather than unavailable: the handset was reached.
    EXPECT_EQ(device()->state(), ProviderClosed);
    // The next open takes the new PIN without another search, so the refusal that follows is due
    // to the block.
    pairHandset(kMac, kPin);
    EXPECT_EQ(open(), wlan::kErrorLogonFailed) << "blocked, even with the right PIN";
    // Three wrong PINs and the right one sent while blocked make four.
    EXPECT_EQ(handset->counters().refusedLogons, 4);
}

TEST_F(WlanDriver, EmptyPinOfAProtectedHandsetAndAnyPinOfAnUnprotectedOne) {
    found(protectedHandset(net), "");
    EXPECT_EQ(open(), wlan::kErrorPassword);

    // This local hides the method open, hence this->open() at the end.
    auto open = protectedHandset(net);
    open.passwordActive = false;
    pairHandset(kMac, "anything");
    startHandset(open);
    EXPECT_EQ(this->open(), 0);
}

TEST_F(WlanDriver, PinAndLogonDigestNeverReachTheLog) {
    // The capture starts before the search, so it covers the pairing being read and both logons.
    platform::DebugCapture capture;
    found(protectedHandset(net), "918273");
    EXPECT_EQ(open(), wlan::kErrorPassword);
    pairHandset(kMac, kPin);
    EXPECT_EQ(open(), 0);
    const std::string log = capture.text();
    // Shows that the capture works: with an empty log the searches below would find nothing and
    // prove nothing.
    EXPECT_NE(log.find("Dir EX Password failed"), std::string::npos) << "the failure itself is logged";
    // The wrong and the right PIN are both looked for, as plain text and as the digest sent at
    // logon.
    for (const std::string& secret : {std::string("918273"), std::string(kPin),
                                      HandsetLogonDigest("918273", HandsetLogonConstant()),
                                      HandsetLogonDigest(kPin, HandsetLogonConstant())})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(WlanDriver, DownloadReportsEveryEntryAndLeavesThemUnchanged) {
    opened(1000);
    CommandEvents events;
    EXPECT_EQ(download(&events), 0);
    const auto progress = events.progress();
    ASSERT_EQ(progress.size(), 1000u);
    // Each pair is the number of entries read so far and the total, from (1, 1000) to (1000,
    // 1000).
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(progress[i], std::make_pair(i + 1, 1000));
    EXPECT_EQ(ids(DS::Unchanged).size(), 1000u);
    // What comes from the handset must not count as a change, or the upload below would write it
    // all back.
    EXPECT_TRUE(ids(DS::New | DS::Modified | DS::Deleted).empty());
    auto first = device()->data().entry(ids(DS::Unchanged).front());
    EXPECT_EQ(value(*first, "Index"), u"1");
    EXPECT_EQ(value(*first, "FirstName"), u"First1");
    EXPECT_EQ(value(*first, "NumberHomeIp"), u"03011");
    // A kind of number the handset does not hold for this entry is null, not empty.
    EXPECT_TRUE(first->isNull("NumberHomeInter"));
    EXPECT_EQ(upload(), 0);
    EXPECT_EQ(phoneBookFile(config).size(), 1000u) << "nothing written twice";
}

TEST_F(WlanDriver, UploadWritesNewChangedAndDeletedEntries) {
    opened(3);
    ASSERT_EQ(download(), 0);
    auto& store = device()->data();
    const auto present = ids(DS::Unchanged);
    // Setting a field on a stored entry is enough to have the next upload write it.
    store.entry(present[0])->set("LastName", u"Changed");
    store.entry(present[0])->set("NumberHomeIp", u"");
    store.entry(present[0])->set("NumberMobileUri", u"sip:first1");
    // Deleting marks the entry; it stays in the store until the upload has told the handset.
    store.entry(present[1])->setState(DS::Deleted);
    addEntry(u"Neu", u"+49 30 1234");
    CommandEvents events;
    EXPECT_EQ(upload(&events), 0);
    // One change, one deletion and one new entry make three steps. The untouched third entry is
    // not counted.
    EXPECT_EQ(events.progress(), (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    const auto book = phoneBookFile(config);
    ASSERT_EQ(book.size(), 3u);
    // Each number is followed by its kind: NumberMobileUri gives 2 here, and NumberMobileInter
    // gives 0 for the new entry below. The emptied home number is stored as empty text with kind
    // 0.
    EXPECT_EQ(book.at(1), (handsetsim::Fields{u"First1", u"Changed", u"", u"0", u"", u"0", u"sip:first1", u"2", u"0",
                                              u"0"}));
    EXPECT_EQ(book.at(3).at(0), u"First3");
    // Deletions go first: the new entry takes the index that became free.
    EXPECT_EQ(book.at(2).at(0), u"Neu");
    EXPECT_EQ(book.at(2).at(6), u"+49 30 1234");
    EXPECT_EQ(book.at(2).at(7), u"0");
    EXPECT_EQ(ids(DS::Unchanged).size(), 3u);
    EXPECT_TRUE(ids(DS::New | DS::Modified | DS::Deleted).empty());
    const auto added = store.entry(ids(DS::Unchanged).back());
    // addEntry sets no Index. The upload fills in the one under which the handset stored the
    // entry.
    EXPECT_EQ(value(*added, "Index"), u"2");
}

TEST_F(WlanDriver, DeletedEntryThatNeverReachedTheHandsetIsDroppedWithoutMessage) {
    opened(1);
    ASSERT_EQ(download(), 0);
    addEntry(u"Never sent")->setState(DS::Deleted);
    // The handset has no such entry to delete, so the upload succeeds and the entry simply leaves
    // the store.
    EXPECT_EQ(upload(), 0);
    EXPECT_EQ(ids(DS::Deleted | DS::New).size(), 0u);
    EXPECT_EQ(phoneBookFile(config).size(), 1u);
}

// Each refusal alone gives 1113, not only both together.
TEST_F(WlanDriver, RefusedChangeAndRefusedDeleteGive1113) {
    const struct {
        const char* what;
        bool change;
        bool remove;
    } cases[] = {{"a refused change alone", true, false},
                 {"a refused delete alone", false, true},
                 {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs with a driver and a handset of its own. The old driver is stopped here
        // because opened replaces it without doing so.
        if (driver) driver->stop();
        driver.reset();
        opened(3);
        ASSERT_EQ(download(), 0);
        auto& store = device()->data();
        const auto present = ids(DS::Unchanged);
        ASSERT_EQ(present.size(), 3u);
        if (c.change) store.entry(present[0])->set("Index", u"77");  // not on the handset: the change is refused
        if (c.remove) {
            store.entry(present[1])->set("Index", u"78");
            store.entry(present[1])->setState(DS::Deleted);  // not on the handset: the delete is refused
        }
        // A valid change next to the refused ones shows that the upload goes on after a refusal.
        store.entry(present[2])->set("LastName", u"Accepted");
        EXPECT_EQ(upload(), wlan::kErrorWrite);
        if (c.change) {
            EXPECT_FALSE(store.hasEntry(present[0])) << "a refused change leaves the store";
        }
        if (c.remove) {
            ASSERT_TRUE(store.hasEntry(present[1])) << "a refused delete keeps the entry";
            // Back to Unchanged, the entry is no longer waiting to be deleted, so a later upload
            // does not repeat the request.
            EXPECT_EQ(store.entry(present[1])->state(), DS::Unchanged);
        }
        EXPECT_EQ(phoneBookFile(config).at(3).at(1), u"Accepted");
        // The refused delete took nothing away and the refused change did not create an entry 77.
        EXPECT_EQ(phoneBookFile(config).size(), 3u);
    }
}

TEST_F(WlanDriver, FullPhoneBookGives1112AndDropsTheRefusedEntries) {
    auto c = protectedHandset(net, 98);
    // With 98 of 100 places taken, New0 and New1 fit at 99 and 100, and New2 to New4 are refused.
    c.capacity = 100;
    opened(c);
    ASSERT_EQ(download(), 0);
    std::vector<int> added;
    for (int i = 0; i < 5; ++i) added.push_back(addEntry(u"New" + std::u16string(1, u'0' + i))->id());
    EXPECT_EQ(upload(), wlan::kErrorFullAddressBook);
    const auto book = phoneBookFile(config);
    EXPECT_EQ(book.size(), 100u);
    EXPECT_EQ(book.at(99).at(0), u"New0");
    EXPECT_EQ(book.at(100).at(0), u"New1");
    auto& store = device()->data();
    EXPECT_TRUE(store.hasEntry(added[0]));
    EXPECT_TRUE(store.hasEntry(added[1]));
    for (int i = 2; i < 5; ++i) EXPECT_FALSE(store.hasEntry(added[i]));
    // The 98 downloaded entries and the two that were accepted.
    EXPECT_EQ(ids(DS::Unchanged).size(), 100u);
}

TEST_F(WlanDriver, HandsetClosingMidDownloadLosesNothingAndDuplicatesNothing) {
    auto c = protectedHandset(net, 10);
    c.misbehave.closeAfterEntries = 4;
    opened(c);
    EXPECT_EQ(download(), drv::kErrorAborted) << "the connection went";
    EXPECT_EQ(device()->state(), ProviderNotAvail);
    EXPECT_EQ(ids(DS::Unchanged).size(), 4u) << "what was read is the handset's";
    EXPECT_TRUE(ids(DS::New).empty());
    // Opening connects to the handset again; no new search is needed after a lost connection.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(upload(), 0);
    // Still ten: the four entries read before the break were not written back as new ones, and the
    // six unread ones were not deleted.
    EXPECT_EQ(phoneBookFile(config).size(), 10u);
}

TEST_F(WlanDriver, HandsetClosingMidUploadLosesNothingAndDuplicatesNothing) {
    auto c = protectedHandset(net, 2);
    // Three writes are waiting, one change and two new entries, and the handset closes after two
    // of them.
    c.misbehave.closeAfterWrites = 2;
    opened(c);
    ASSERT_EQ(download(), 0);
    auto& store = device()->data();
    store.entry(ids(DS::Unchanged).front())->set("LastName", u"Changed");
    for (int i = 0; i < 2; ++i) addEntry(u"New" + std::u16string(1, u'0' + i));
    EXPECT_EQ(upload(), drv::kErrorAborted) << "the connection went";
    EXPECT_EQ(ids(DS::New).size(), 1u) << "the entry not yet written stays to be written";
    // Both downloaded entries, one of them now changed on the handset, and New0, which was written
    // before the close.
    EXPECT_EQ(ids(DS::Unchanged).size(), 3u);
    EXPECT_EQ(phoneBookFile(config).size(), 3u);

    ASSERT_EQ(open(), 0);
    // New1 alone is left to write. Had New0 been sent again, the book would hold five entries.
    EXPECT_EQ(upload(), 0);
    const auto book = phoneBookFile(config);
    ASSERT_EQ(book.size(), 4u);
    EXPECT_EQ(book.at(1).at(1), u"Changed");
    EXPECT_EQ(book.at(3).at(0), u"New0");
    EXPECT_EQ(book.at(4).at(0), u"New1");
    EXPECT_EQ(ids(DS::Unchanged).size(), 4u);
}

TEST_F(WlanDriver, MessagesInOneByteSegmentsAndMergedAreRead) {
    pairHandset(kMac, kPin);
    // Each round sets one misbehaviour and leaves the other off: first a message arrives in many
    // pieces, then many messages arrive in one.
    for (auto misbehave : {handsetsim::Misbehaviour{.segmentSize = 1}, handsetsim::Misbehaviour{.mergeMessages = 7}}) {
        if (driver) driver->stop();
        // Merging needs more entries than the seven messages put together, so that several merged
        // groups arrive.
        auto c = protectedHandset(net, misbehave.segmentSize ? 3 : 40);
        c.misbehave = misbehave;
        startHandset(c);
        startDriver();
        ASSERT_EQ(search(), CommandFinished);
        ASSERT_EQ(open(), 0);
        ASSERT_EQ(download(), 0);
        const auto present = ids(DS::Unchanged);
        ASSERT_EQ(present.size(), misbehave.segmentSize ? 3u : 40u);
        // The last name ends in the index, so the last entry read must be Last3 in the first round
        // and Last40 in the second.
        EXPECT_EQ(value(*device()->data().entry(present.back()), "LastName"),
                  u"Last" + Utf8ToWide(std::to_string(present.size())));
    }
}

TEST_F(WlanDriver, CancelledDownloadLeavesNoNewEntries) {
    auto c = protectedHandset(net, 6);
    // One-byte segments draw the download out, which leaves time to cancel it after the second of
    // six entries.
    c.misbehave.segmentSize = 1;
    opened(c);
    auto command = device()->download(device()->id());
    CommandEvents events;
    // Shared by both threads: this one sets it after the run, the canceller reads it in its loop.
    std::atomic<bool> ended{false};
    // A download that ends before its second entry must not leave the
    // canceller waiting for ever.
    std::thread canceller([&] {
        while (events.progress().size() < 2 && !ended) std::this_thread::sleep_for(1ms);
        // The canceller only asks for the end and does not wait for it; run, on the test's thread,
        // waits for the command.
        command->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
    });
    const int state = run(command, &events);
    // Set before the join, which otherwise might wait on a loop that no event will end.
    ended = true;
    canceller.join();
    EXPECT_EQ(state, CommandCanceled) << command->lastErrorCode();
    // Exactly one finished event, and it reports the cancellation.
    EXPECT_EQ(events.finished(), (std::vector<ABCommandResult>{CommandCanceled}));
    // At least two, because the cancel follows the second progress event. More may have been read
    // before it took effect.
    EXPECT_GE(ids(DS::Unchanged).size(), 2u);
    // The entries read so far count as the handset's, so a later upload would not write them
    // again.
    EXPECT_TRUE(ids(DS::New).empty());
}

TEST_F(WlanDriver, CloseAndReopen) {
    opened(2);
    EXPECT_EQ(code(device()->close(device()->id())), 0);
    EXPECT_EQ(device()->state(), ProviderClosed);
    // Closing ends the right to download: the device must be opened again first.
    EXPECT_EQ(download(), wlan::kErrorNotOpened);
    EXPECT_EQ(open(), 0);
    // Unlike an open on an opened device, an open after a close logs on again.
    EXPECT_EQ(handset->counters().logons, 2);
    EXPECT_EQ(download(), 0);
    EXPECT_EQ(ids(DS::Unchanged).size(), 2u);
}

TEST_F(WlanDriver, UnpairedOpenedHandsetIsRemovedWhileItsConnectionLives) {
    opened(2);
    std::atomic<bool> done{false};
    // This reference keeps the device alive for the reader after the driver has dropped it.
    auto watched = device();
    // Reads name, uid and state without pause while the searches refresh and then remove the same
    // device, so these calls have to work from another thread during both.
    std::thread reader([&] {
        while (!done) {
            (void)watched->name();
            (void)watched->uid();
            (void)watched->state();
        }
    });
    // The first search runs while the handset is still paired, the second one after the pairing is
    // gone, with the connection still open.
    ASSERT_EQ(search(), CommandFinished);
    unpairHandset(kMac);
    ASSERT_EQ(search(), CommandFinished);
    done = true;
    // The reader uses watched by reference, so it must have ended before the reset below.
    reader.join();
    watched.reset();
    // device finds no id any more and returns null: being opened does not keep an unpaired handset
    // in the list.
    EXPECT_FALSE(device());
}

}  // namespace
