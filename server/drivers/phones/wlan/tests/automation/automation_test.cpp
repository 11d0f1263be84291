// A paired WLAN handset as the directory plug-in meets it: through the
// automation objects of a registered libdirvex.so, against the simulated
// handset on this process's own loopback network, its phone book checked in
// the simulator's file.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WlanFixture.h"
#include "platform/text.h"
#include "drivertest/ProviderAutomation.h"

using namespace drivertest;
using namespace wlantest;

namespace {

// The codes the driver leaves as a command's LastErrorCode.
constexpr LONG kErrorFullAddressBook = 1112;
constexpr LONG kErrorDeviceNotFound = 1119;
constexpr LONG kErrorLogonFailed = 1133;
constexpr LONG kErrorPassword = 1135;

// Drives the provider of one simulated handset. start() pairs it in the registry, runs the
// simulator and finds the provider; after that a test calls open(), download() and upload() on
// provider_. An outcome can be checked on two sides: in the provider's entries through entryIds(),
// and in the simulator's file through phoneBookFile(handsetConfig).
class WlanAutomation : public ProviderAutomation {
protected:
    WlanAutomation() : ProviderAutomation("DeviceWLAN") {}

    // The handset paired with the PIN and started, and its provider found
    // with its state settled.
    void start(handsetsim::HandsetConfig config, const std::string& pin = kPin) {
        // The search has to find the pairing already in the registry. A PIN other than the
        // handset's own can be passed here to provoke refusals at open().
        pairHandset(kMac, pin);
        // This copy must be taken before the next statement moves config away; the file checks and
        // simulator restarts read it later.
        handsetConfig = config;
        handset = std::make_unique<handsetsim::HandsetSimulator>(std::move(config));
        const auto ids = lookForProviders();
        ASSERT_EQ(ids.size(), 1u);
        provider_ = providerOf(ids.front());
        ASSERT_TRUE(provider_);
        // The provider may still be searching when it is found, so messages are pumped until it
        // leaves that state. A failed ASSERT leaves only start(), not the test that called it.
        ASSERT_TRUE(pumpUntil([&] { return state() != ProviderSearching; }));
    }

    // Counts the command's events.
    Result downloadCountingEvents() {
        // The event sink is connected before the command runs, so that no early progress is
        // missed, and messages are pumped once more before the counters are read.
        ComPtr<IABDownload> command;
        EXPECT_EQ(provider_->Download(command.put()), S_OK);
        Connection connection(command.get(), DIID__IABDownloadEvents);
        const Result outcome = runCommand(command);
        pumpMessages();
        progressEvents = connection.sink().count(Event_Progress);
        finishedEvents = connection.sink().count(Event_Finished);
        return outcome;
    }
    // A new entry added to the provider's entries.
    LONG add(const char* first) {
        // Returns the id of the new entry, which tests look up in entryIds() after an upload. The
        // office number ends up in the handset's fifth column, index 4 of its fields.
        return ProviderAutomation::add({{"FirstName", utf8ToUtf16(first)},
                                        {"LastName", u"Added"},
                                        {"NumberOfficeInter", u"+49 89 7000"},
                                        {"ArchiveFlag", u"0"}});
    }
    // The file is read into a map keyed by index, so the names come in ascending index order,
    // which the expected lists rely on. Field 0 is the first name.
    std::vector<std::u16string> firstNames() {
        std::vector<std::u16string> names;
        for (const auto& [index, fields] : phoneBookFile(handsetConfig)) names.push_back(fields.at(0));
        return names;
    }

    LoopbackNet net;
    handsetsim::HandsetConfig handsetConfig;
    // Declared after net and therefore destroyed before it, so the simulator is gone when its
    // network is taken down.
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    int progressEvents = 0;
    int finishedEvents = 0;
};

TEST_F(WlanAutomation, PairedHandsetFoundIsAClosedProvider) {
    start(protectedHandset(net));
    EXPECT_EQ(state(), ProviderClosed);
    Bstr uid, name, type;
    EXPECT_EQ(provider_->get_UID(uid.put()), S_OK);
    EXPECT_EQ(provider_->get_name(name.put()), S_OK);
    EXPECT_EQ(provider_->get_DeviceType(type.put()), S_OK);
    EXPECT_EQ(uid.wide(), u"00:01:3E:00:00:01");
    EXPECT_EQ(name.wide(), u"Desk phone");
    EXPECT_EQ(type.utf8(), "DeviceWLAN");
}

// The registry names a handset ending in 00:00:01 while the one running answers as 55:55:55. The
// pairing alone still yields one provider, but it settles as not available and open() reports the
// device as not found.
TEST_F(WlanAutomation, PairedHandsetNotFoundIsNotAvailable) {
    auto elsewhere = protectedHandset(net);
    elsewhere.mac = "00:01:3e:55:55:55";
    start(elsewhere);
    EXPECT_EQ(state(), ProviderNotAvail);
    EXPECT_EQ(open(), (Result{CommandFailed, kErrorDeviceNotFound}));
}

// The pairing first holds 111111 while the handset expects 739164. Correcting the registry after
// three refusals does not help, because the handset itself now blocks; the different error code
// tells the two cases apart.
TEST_F(WlanAutomation, OpenWithTheRightPinWrongPinAndBlocked) {
    start(protectedHandset(net), "111111");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(open(), (Result{CommandFailed, kErrorPassword}));
    pairHandset(kMac, kPin);
    EXPECT_EQ(open().code, kErrorLogonFailed) << "blocked after the third refusal";

    // The old simulator is destroyed first, so that two never run side by side with the same
    // configuration.
    handset.reset();
    handset = std::make_unique<handsetsim::HandsetSimulator>(handsetConfig);  // restarted: no longer blocked
    EXPECT_EQ(open(), kDone);
    EXPECT_EQ(state(), ProviderOpened);
}

TEST_F(WlanAutomation, DownloadOfAThousandEntriesWithOneProgressEach) {
    start(protectedHandset(net, 1000));
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(downloadCountingEvents().result, CommandFinished);
    EXPECT_EQ(progressEvents, 1000);
    EXPECT_EQ(finishedEvents, 1);
    const auto present = entryIds();
    ASSERT_EQ(present.size(), 1000u);
    EXPECT_EQ(property(present.front(), "FirstName"), u"First1");
    // Entry 1000 has the home number "0301" + "1000" with type 1, so it must arrive in the Ip
    // property.
    EXPECT_EQ(property(present.back(), "NumberHomeIp"), u"03011000");
}

// Of the entries 1 to 3, the first is changed, the second removed and one added. The new entry is
// expected at index 2, which the removal frees, so the book ends with three rows, not four.
TEST_F(WlanAutomation, UploadOfNewChangedAndDeletedEntries) {
    start(protectedHandset(net, 3));
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const auto present = entryIds();
    setProperty(present[0], "LastName", u"Changed");
    EXPECT_EQ(entries()->Remove(present[1]), S_OK);
    add("Fresh");
    EXPECT_EQ(upload().result, CommandFinished);
    const auto book = phoneBookFile(handsetConfig);
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book.at(1).at(1), u"Changed");
    EXPECT_EQ(book.at(2).at(0), u"Fresh");
    EXPECT_EQ(book.at(2).at(4), u"+49 89 7000");
    EXPECT_EQ(book.at(3).at(0), u"First3");
    EXPECT_EQ(entryIds().size(), 3u);
}

// Four seeded entries and a capacity of five leave room for one. The upload fails as a whole, yet
// "Fits" stays on both sides, while the two refused entries disappear from the provider's entries
// too.
TEST_F(WlanAutomation, FullPhoneBookGives1112) {
    auto config = protectedHandset(net, 4);
    config.capacity = 5;
    start(config);
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const LONG kept = add("Fits");
    const LONG refused1 = add("Refused1");
    const LONG refused2 = add("Refused2");
    EXPECT_EQ(upload(), (Result{CommandFailed, kErrorFullAddressBook}));
    const auto present = entryIds();
    EXPECT_NE(std::find(present.begin(), present.end(), kept), present.end());
    EXPECT_EQ(std::find(present.begin(), present.end(), refused1), present.end());
    EXPECT_EQ(std::find(present.begin(), present.end(), refused2), present.end());
    EXPECT_EQ(firstNames(), (std::vector<std::u16string>{u"First1", u"First2", u"First3", u"First4", u"Fits"}));
}

TEST_F(WlanAutomation, HandsetClosingMidDownloadAndMidUpload) {
    auto config = protectedHandset(net, 6);
    config.misbehave.closeAfterEntries = 3;
    config.misbehave.closeAfterWrites = 2;
    start(config);
    ASSERT_EQ(open().result, CommandFinished);
    const Result broken = download();
    EXPECT_EQ(broken.result, CommandFailed);
    EXPECT_NE(broken.code, 0);
    // The three entries received before the connection closed are kept, although the command
    // failed.
    EXPECT_EQ(entryIds().size(), 3u);

    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().result, CommandFinished) << "what was read is not written back";
    EXPECT_EQ(firstNames().size(), 6u);

    // Three new entries against a close after two writes: the upload breaks off, and the provider
    // still holds 3 read + 3 added = 6. The final upload must complete the book without writing A,
    // B or C twice.
    add("A");
    add("B");
    add("C");
    ASSERT_EQ(open().result, CommandFinished);
    const Result cut = upload();
    EXPECT_EQ(cut.result, CommandFailed);
    EXPECT_NE(cut.code, 0);
    EXPECT_EQ(entryIds().size(), 6u) << "nothing lost on this side";
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(firstNames(), (std::vector<std::u16string>{u"First1", u"First2", u"First3", u"First4", u"First5",
                                                         u"First6", u"A", u"B", u"C"}));
}

TEST_F(WlanAutomation, OneByteSegmentsAndMergedMessages) {
    auto config = protectedHandset(net, 2);
    config.misbehave.segmentSize = 1;
    start(config);
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    ASSERT_EQ(entryIds().size(), 2u);
    EXPECT_EQ(property(entryIds().back(), "LastName"), u"Last2");

    handset.reset();
    // The loss of the old connection must be noticed before a new handset starts; otherwise open()
    // could meet the state of the old one.
    ASSERT_TRUE(pumpUntil([&] { return state() == ProviderNotAvail; })) << "the connection went";
    // Assigning the whole struct also drops the segment size of 1 set above.
    config.misbehave = {.mergeMessages = 4};
    seedPhoneBook(config, 25);
    handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    const Result reopened = open();
    ASSERT_EQ(reopened.result, CommandFinished) << reopened.code;
    ASSERT_EQ(download().result, CommandFinished);
    // The second download replaces the first: 25 entries, not 2 + 25.
    ASSERT_EQ(entryIds().size(), 25u);
    EXPECT_EQ(property(entryIds().back(), "FirstName"), u"First25");
}

}  // namespace
