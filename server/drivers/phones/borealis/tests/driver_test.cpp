// The Borealis driver against a scripted application server.
#include <gtest/gtest.h>

#include <thread>

#include "BorealisFixture.h"
#include "borealis/PhoneBookXml.h"

namespace borealistest {
namespace {

using namespace std::chrono_literals;

// Each search() compares the server's current list with the devices held. Handsets are matched by
// internal number, so the ids noted at the start show whether a device was kept, removed or made
// anew.
TEST_F(BorealisTest, DeviceListsMakeKeepAndRemoveDevices) {
    // Nothing listed: no device, and success.
    EXPECT_EQ(finished(), search());
    EXPECT_TRUE(ids().empty());

    setList(handsetList({{u"12", u"Desk"}, {u"7", u"Küche"}}));
    EXPECT_EQ(finished(), search());
    ASSERT_EQ(2u, ids().size());
    // The ids come in the order of the list, so the first is handset 12 and the second handset 7.
    const int desk = ids()[0];
    const int kitchen = ids()[1];
    EXPECT_EQ(u"Desk", device(desk).name());
    EXPECT_EQ("12", device(desk).uid());
    EXPECT_EQ(u"Küche", device(kitchen).name());
    EXPECT_EQ("7", device(kitchen).uid());
    EXPECT_EQ(ProviderClosed, device(desk).state());
    EXPECT_EQ(7, device(desk).data().schema().count());
    EXPECT_EQ(64, device(desk).data().schema().types().get("any").maxLength());

    // A relist keeps both, and makes an open one closed; a new name changes
    // nothing.
    EXPECT_EQ(finished(), run(device(desk).open(desk)));
    setList(handsetList({{u"12", u"Renamed"}, {u"7", u"Küche"}}));
    EXPECT_EQ(finished(), search());
    EXPECT_EQ((std::vector<int>{desk, kitchen}), ids());
    EXPECT_EQ(ProviderClosed, device(desk).state());
    EXPECT_EQ(u"Desk", device(desk).name());

    struct Failing {
        const char* name;
        // No value stands for a server that refuses to give the list, as opposed to one that gives
        // a bad text.
        std::optional<std::u16string> list;
    };
    const Failing failing[] = {
        {"no intnum", u"<devices><handset><name>A</name></handset></devices>"},
        {"empty intnum", u"<devices><handset><intnum/><name>A</name></handset></devices>"},
        {"no name", u"<devices><handset><intnum>3</intnum></handset></devices>"},
        {"not well-formed", u"<devices><handset><intnum>12</intnum>"},
        {"no XML at all", u"out of order"},
        {"list refused", std::nullopt},
    };
    // A failed search must change nothing. The list with handset 3 neither adds it nor removes 12
    // and 7, although it names neither of them, and the broken list naming only 12 does not cost
    // handset 7 its device.
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        setList(c.list);
        EXPECT_EQ(failed(1811), search());
        EXPECT_EQ((std::vector<int>{desk, kitchen}), ids());
    }

    // A list without the kitchen handset removes its device only.
    setList(handsetList({{u"12", u"Desk"}}));
    EXPECT_EQ(finished(), search());
    EXPECT_EQ(std::vector<int>{desk}, ids());
    // Listed again later, it is a new device.
    setList(handsetList({{u"12", u"Desk"}, {u"7", u"Küche"}}));
    EXPECT_EQ(finished(), search());
    ASSERT_EQ(2u, ids().size());
    // The new id is higher than the old one, so an id kept from the removed device does not lead
    // to the new one.
    EXPECT_GT(ids()[1], kitchen);
}

TEST_F(BorealisTest, OpenAndCloseStates) {
    setList(handsetList({{u"12", u"Desk"}}));
    ASSERT_EQ(finished(), search());
    const int id = ids().front();
    // Transfers need an open device and fail with 1051 on a closed one, while closing a closed
    // device counts as success.
    EXPECT_EQ(failed(1051), run(device(id).download(id)));
    EXPECT_EQ(failed(1051), run(device(id).upload(id)));
    EXPECT_EQ(finished(), run(device(id).close(id)));
    // The state is forced here to reach a case that the search does not produce in this test:
    // close is refused, but open still leads to ProviderOpened.
    device(id).setState(ProviderNotAvail);
    EXPECT_EQ(failed(1051), run(device(id).close(id)));
    EXPECT_EQ(finished(), run(device(id).open(id)));
    EXPECT_EQ(ProviderOpened, device(id).state());
}

std::u16string book(const std::u16string& items) { return u"<?xml version=\"1.0\"?><phonebook>" + items + u"</phonebook>"; }

// The cases run one after another on the same open handset, so each also shows that nothing of the
// case before it remains, be it entries or a failure.
TEST_F(BorealisTest, DownloadCases) {
    const int id = openHandset();
    struct Case {
        const char* name;
        std::vector<ScriptedEvent> events;
        Outcome outcome;
        // Compared only when the outcome is finished(). For the failing cases the list is left
        // empty and not looked at.
        std::vector<Values> entries;
    };
    // An element without child nodes gives no value, so <name/> leaves the entry without Name. One
    // whose first child is another element gives an empty text: <name><b/>Bea</name> yields "". A
    // comment splits a text, so 7<!-- a comment -->8 yields "7". Of repeated elements the first
    // counts even if it lacks an attribute: after <anniversary time="07:00"/>, the date of the
    // second is ignored. Nested items become entries of their own in the order of their start
    // tags, and the outer item still takes the number that follows them.
    const std::vector<Case> cases = {
        {"several phone books, then the end",
         {data(book(u"<item><name>Anna</name><number>089 1</number></item>")),
          data(book(u"<item><name>Bob &amp; Co</name><number>2</number>"
                    u"<anniversary date=\"2024-05-01\" time=\"08:00\" signal=\"3\"/></item>"
                    u"<item><name>Cem</name></item>")),
          done()},
         finished(),
         {{{"Name", u"Anna"}, {"Number", u"089 1"}},
          {{"Name", u"Bob & Co"}, {"Number", u"2"}, {"Anniversary Date", u"2024-05-01"},
           {"Anniversary Time", u"08:00"}, {"Anniversary Signal", u"3"}},
          {{"Name", u"Cem"}}}},
        {"VIP with and without signal",
         {data(book(u"<item><name>A</name><vip signal=\"2\"/></item><item><name>B</name><vip/></item>"
                    u"<item><name>C</name><anniversary date=\"x\"/></item><item><name/><number/></item>")),
          done()},
         finished(),
         {{{"Name", u"A"}, {"VIP", u"true"}, {"VIP Signal", u"2"}},
          {{"Name", u"B"}, {"VIP", u"true"}},
          {{"Name", u"C"}, {"Anniversary Date", u"x"}},
          {}}},
        {"items at any depth, in document order",
         {data(u"<phonebook><group><item><name>A</name><item><name>B</name></item></item></group>"
               u"<item><name>C</name></item></phonebook>"),
          done()},
         finished(),
         {{{"Name", u"A"}}, {{"Name", u"B"}}, {{"Name", u"C"}}}},
        {"items inside the other elements of an item, its own values still taken",
         {data(book(u"<item><name>A<item><name>B</name></item></name><note><item><name>C</name></item></note>"
                    u"<number>1</number></item><item><name>D</name></item>")),
          done()},
         finished(),
         {{{"Name", u"A"}, {"Number", u"1"}}, {{"Name", u"B"}}, {{"Name", u"C"}}, {{"Name", u"D"}}}},
        {"the first element of each name counts, its first child node giving the text",
         {data(book(u"<item><name><b/>Bea</name><number><![CDATA[1 & 2]]></number><name>Second</name>"
                    u"<vip/><vip signal=\"9\"/><anniversary time=\"07:00\"/><anniversary date=\"x\"/></item>"
                    u"<item><number>7<!-- a comment -->8</number></item>")),
          done()},
         finished(),
         {{{"Name", u""}, {"Number", u"1 & 2"}, {"VIP", u"true"}, {"Anniversary Time", u"07:00"}},
          {{"Number", u"7"}}}},
        {"the first attribute of each name counts",
         {data(book(u"<item><anniversary signal=\"1\" date=\"d1\" signal=\"2\" date=\"d2\" time=\"t\"/>"
                    u"<vip x=\"0\" signal=\"3\" signal=\"4\"/></item>")),
          done()},
         finished(),
         {{{"Anniversary Date", u"d1"}, {"Anniversary Time", u"t"}, {"Anniversary Signal", u"1"}, {"VIP", u"true"},
           {"VIP Signal", u"3"}}}},
        {"long texts, ASCII and not, then a short item",
         {data(book(u"<item><name>" + std::u16string(150, u'a') + u"ü" + std::u16string(100, u'b') +
                    u"</name><number>" + std::u16string(70, u'1') + u"</number></item><item><name>x</name></item>")),
          done()},
         finished(),
         {{{"Name", std::u16string(150, u'a') + u"ü" + std::u16string(100, u'b')},
           {"Number", std::u16string(70, u'1')}},
          {{"Name", u"x"}}}},
        {"nothing on the handset", {done()}, finished(), {}},
        {"non-ASCII texts", {data(book(u"<item><name>Żółć 😀</name></item>")), done()}, finished(),
         {{{"Name", u"Żółć 😀"}}}},
        {"an error event", {data(book(u"<item><name>Anna</name></item>")), error()}, failed(1821), {}},
        {"a phone book that is no XML", {data(u"<phonebook><item>"), done()}, failed(1821), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setEvents(c.events);
        // A local entry made before the download. A completed download replaces the store's
        // content, so this entry must not show up among the expected ones.
        device(id).data().newEntry()->set("Name", u"Left over");
        EXPECT_EQ(c.outcome, run(device(id).download(id)));
        if (c.outcome == finished()) {
            EXPECT_EQ(c.entries, entries(id));
            std::vector<int> changed;
            // Downloaded entries must count as unchanged. If they were New or Modified, they would
            // look like edits made by the user.
            device(id).data().idents(changed, DS::New | DS::Modified);
            EXPECT_TRUE(changed.empty());
        }
    }
    std::lock_guard<std::mutex> lock(script().lock);
    // Every case, the failing ones included, asked the server once, and the text "12" arrived as
    // the number 12.
    EXPECT_EQ(std::vector<LONG>(cases.size(), 12), script().numbers);
}

// Keeps each progress report in the order of arrival. The lock lets progress() and seen() run on
// different threads, and seen() returns a copy so that the caller can compare it without holding
// the lock.
class ProgressRecorder : public AB::CommandSink {
public:
    void finished(ABCommandResult) override {}
    void progress(int val, int size) override {
        std::lock_guard<std::mutex> lock(lock_);
        seen_.emplace_back(val, size);
    }
    std::vector<std::pair<int, int>> seen() {
        std::lock_guard<std::mutex> lock(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::vector<std::pair<int, int>> seen_;
};

// Compares the whole card with a fixed text, then checks what the store holds after a successful
// upload and after a failed one.
TEST_F(BorealisTest, UploadSendsTheCardAndReportsProgress) {
    const int id = openHandset(u"42");
    setEvents({done()});
    // An upload is refused without a completed download before it. The empty download meets that
    // condition and leaves a store with no entries.
    ASSERT_EQ(finished(), run(device(id).download(id)));
    DS::DataStore& store = device(id).data();
    auto add = [&](const Values& values) {
        auto entry = store.newEntry();
        for (const auto& [name, text] : values) entry->set(name, text);
        return entry->id();
    };
    // The entries cover a full set of values with all five characters that XML escapes, missing
    // values, a VIP Signal without VIP, and a control character.
    add({{"Name", u"Ann & \"Bo\" <x> 'y'"}, {"Number", u"+49 89 1"}, {"Anniversary Date", u"2024-01-02"},
         {"Anniversary Time", u"07:30"}, {"Anniversary Signal", u"1"}, {"VIP", u"true"}, {"VIP Signal", u"4"}});
    add({{"Name", u"Nur Name"}, {"VIP", u"false"}});
    add({{"Number", u"110"}, {"VIP Signal", u"9"}});
    add({{"Name", u"Ünïcödé\u0001"}, {"VIP", u""}});
    const int gone = add({{"Name", u"Gone"}});
    // Marked as deleted, the entry stays in the store until an upload commits. It is left out of
    // the card and of the progress total.
    store.entry(gone)->setState(DS::Deleted);

    // One data event for each of the four items sent, which gives the reports 1 of 4 to 4 of 4.
    setEvents({data(u"1"), data(u"2"), data(u"3"), data(u"4"), done()});
    auto upload = device(id).upload(id);
    ProgressRecorder progress;
    upload->addSink(&progress);
    EXPECT_EQ(finished(), run(upload));
    // The recorder is declared after the command and so destroyed before it. Without this line the
    // command would be left with a pointer to a dead sink.
    upload->removeSink(&progress);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}), progress.seen());

    // Line ends, tabs and attribute order all count. Missing values still give an empty number
    // element and an anniversary with empty attributes. The VIP Signal 9 of the third entry is
    // dropped because that entry has no VIP. The character U+0001 is left out of the last name, as
    // XML 1.0 does not allow it.
    const std::u16string golden =
        u"<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        u"<card type=\"phonebook\" replace=\"yes\">\r\n"
        u"\t<items>\r\n"
        u"\t\t<item>\r\n"
        u"\t\t\t<name>Ann &amp; &quot;Bo&quot; &lt;x&gt; &apos;y&apos;</name>\r\n"
        u"\t\t\t<number>+49 89 1</number>\r\n"
        u"\t\t\t<anniversary date=\"2024-01-02\" time=\"07:30\" signal=\"1\"/>\r\n"
        u"\t\t\t<vip signal=\"4\"/>\r\n"
        u"\t\t</item>\r\n"
        u"\t\t<item>\r\n"
        u"\t\t\t<name>Nur Name</name>\r\n"
        u"\t\t\t<number></number>\r\n"
        u"\t\t\t<anniversary date=\"\" time=\"\" signal=\"\"/>\r\n"
        u"\t\t\t<vip/>\r\n"
        u"\t\t</item>\r\n"
        u"\t\t<item>\r\n"
        u"\t\t\t<name></name>\r\n"
        u"\t\t\t<number>110</number>\r\n"
        u"\t\t\t<anniversary date=\"\" time=\"\" signal=\"\"/>\r\n"
        u"\t\t</item>\r\n"
        u"\t\t<item>\r\n"
        u"\t\t\t<name>Ünïcödé</name>\r\n"
        u"\t\t\t<number></number>\r\n"
        u"\t\t\t<anniversary date=\"\" time=\"\" signal=\"\"/>\r\n"
        u"\t\t</item>\r\n"
        u"\t</items>\r\n"
        u"</card>\r\n";
    {
        // Held in a block of its own, so that the lock is free again before the next upload uses
        // the script.
        std::lock_guard<std::mutex> lock(script().lock);
        EXPECT_EQ(golden, script().lastCard);
        EXPECT_EQ(42, script().numbers.back());
    }
    // Committed: the deleted entry is gone, the others Unchanged.
    EXPECT_FALSE(store.hasEntry(gone));
    std::vector<int> changed;
    store.idents(changed, DS::New | DS::Modified | DS::Deleted);
    EXPECT_TRUE(changed.empty());

    // An error event fails the upload and commits nothing.
    store.newEntry()->set("Name", u"Later");
    setEvents({data(u"1"), error()});
    EXPECT_EQ(failed(1822), run(device(id).upload(id)));
    // The vector is still empty from the check above, so the count of 1 is the entry added since.
    // It stays New although the server had confirmed an item before the error.
    store.idents(changed, DS::New);
    EXPECT_EQ(1u, changed.size());
}

// The card says replace="yes", so an upload from a partly filled store could remove entries from
// the handset. The counter of started transfers shows that a refusal comes before the server is
// asked.
TEST_F(BorealisTest, UploadIsRefusedUnlessTheLastDownloadCompleted) {
    const int id = openHandset();
    setEvents({done()});
    EXPECT_EQ(failed(1051), run(device(id).upload(id)));
    EXPECT_EQ(0, script().started.load());

    // The phone book arrives, but the error event follows it, so the download does not count as
    // completed.
    setEvents({data(book(u"<item><name>A</name></item>")), error()});
    EXPECT_EQ(failed(1821), run(device(id).download(id)));
    EXPECT_EQ(failed(1051), run(device(id).upload(id)));
    // Only the failed download reached the server. The two refused uploads did not.
    EXPECT_EQ(1, script().started.load());

    setEvents({data(book(u"<item><name>A</name></item>")), done()});
    EXPECT_EQ(finished(), run(device(id).download(id)));
    setEvents({data(u"1"), done()});
    EXPECT_EQ(finished(), run(device(id).upload(id)));
    // The failed download, the completed one and the accepted upload make three.
    EXPECT_EQ(3, script().started.load());
}

// The handset can be listed and opened with such a number; only the transfer needs it as a number.
// The whole text must be numeric: "12a" is not cut down to 12, which could be another handset.
TEST_F(BorealisTest, NonNumericNumberFailsWith1000) {
    const int id = openHandset(u"12a");
    setEvents({done()});
    EXPECT_EQ(failed(1000), run(device(id).download(id)));
    EXPECT_EQ(0, script().started.load());
}

TEST_F(BorealisTest, WithoutAServerTheListStaysAndTransfersFail) {
    const int id = openHandset();
    server_.withdraw();
    // A missing server is not a failed list. The search succeeds and keeps the device, whereas a
    // list that is refused gives 1811.
    EXPECT_EQ(finished(), search());
    EXPECT_EQ(std::vector<int>{id}, ids());
    EXPECT_EQ(failed(1811), run(device(id).download(id)));
}

// The cancel ends the command whether the server answers it or not.
TEST_F(BorealisTest, CancelEndsTheTransfer) {
    const int id = openHandset();
    // Four runs: upload and then download, first with a server that answers the cancel and then
    // with one that does not.
    for (OnCancel onCancel : {OnCancel::AnswerWithError, OnCancel::StaySilent}) {
        for (bool upload : {true, false}) {
            SCOPED_TRACE(std::string(upload ? "upload" : "download") +
                         (onCancel == OnCancel::StaySilent ? ", silent server" : ", answering server"));
            // Needed in each round, because the round before ended with a cancelled download,
            // after which an upload would be refused.
            if (upload) {
                setEvents({done()});
                ASSERT_EQ(finished(), run(device(id).download(id)));
            }
            {
                std::lock_guard<std::mutex> lock(script().lock);
                script().onCancel = onCancel;
            }
            setEvents({}, true);
            // Both counters are read before the start, as they run on through all four rounds.
            const int started = script().started.load();
            const int cancels = script().cancels.load();
            auto command = upload ? device(id).upload(id) : device(id).download(id);
            command->start(command, false);
            // The cancel must find a transfer that the server has begun. If it came earlier, the
            // server might get no cancel to count.
            awaitTransferStart(started);
            // The call blocks until the command has ended, so a driver that waits for a silent
            // server would hang here. The time limit turns that into a failed test.
            testsupport::finishWithin(
                [&] { command->cancel(drv::CancelNotice::Silent, drv::CancelWait::UntilCanceled); },
                "the cancel did not end the transfer's wait for the server");
            EXPECT_EQ(CommandCanceled, endOf(*command, "the cancelled transfer").state);
            // The server is told exactly once, also when it does not answer.
            EXPECT_EQ(cancels + 1, script().cancels.load());
        }
    }
    // A cancelled download is no complete one.
    EXPECT_EQ(failed(1051),
              run(device(id).upload(id), "the upload after a cancelled download (it is refused at once)"));
    // The driver goes on with the next transfer.
    setEvents({data(book(u"<item><name>A</name></item>")), done()});
    EXPECT_EQ(finished(), run(device(id).download(id)));
    EXPECT_EQ(1u, entries(id).size());
}

// The limit is 1 second here, so that the test need not wait for the default of 180 seconds.
TEST_F(BorealisTest, ASilentServerFailsTheTransferInTheSetTime) {
    setSilenceLimit("1");
    const int id = openHandset();
    setEvents({data(book(u"<item><name>A</name></item>"))});  // and then nothing
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(failed(1821), run(device(id).download(id), "the download from a server silent for 1 s"));
    // The lower bound shows that the driver waited out the limit and did not fail for another
    // reason. The entry that had arrived does not make the download a success.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1s);
    // When the time is up, the driver also cancels the transfer at the server.
    EXPECT_EQ(1, script().cancels.load());

    setEvents({done()});
    // The download that timed out was not a completed one, so the upload needs this one first.
    ASSERT_EQ(finished(), run(device(id).download(id)));
    setEvents({}, true);
    // The same silence gives 1822 for an upload and 1821 for a download, the codes an error event
    // gives too.
    EXPECT_EQ(failed(1822), run(device(id).upload(id), "the upload to a silent server"));
}

// A server that never answers does not hold the driver's stop.
TEST_F(BorealisTest, StopEndsATransferThatWaits) {
    const int id = openHandset();
    {
        std::lock_guard<std::mutex> lock(script().lock);
        script().onCancel = OnCancel::StaySilent;
    }
    setEvents({}, true);
    auto download = device(id).download(id);
    download->start(download, false);
    // No transfer was started before in this test, hence the 0. Waiting makes sure that the stop
    // meets a running transfer.
    awaitTransferStart(0);
    testsupport::finishWithin([&] { stopDriver(); }, "the driver's stop did not end the transfer that waits");
    // The test holds the command itself, so its result can still be read after the driver has
    // stopped.
    EXPECT_EQ(CommandCanceled, endOf(*download, "the download that the stop cancelled").state);
}

TEST(BorealisSilenceLimit, FromTheSetting) {
    // Zero, negative, non-numeric and empty settings all fall back to the default of 180000 ms, so
    // a bad setting cannot switch the limit off or make it expire at once.
    for (const char* bad : {"0", "-5", "soon", ""}) {
        setSilenceLimit(bad);
        EXPECT_EQ(std::chrono::milliseconds(180000), borealis::transferSilenceLimit()) << bad;
    }
    // The setting is in seconds and the result in milliseconds: 30 becomes 30000.
    setSilenceLimit("30");
    EXPECT_EQ(std::chrono::milliseconds(30000), borealis::transferSilenceLimit());
}

}  // namespace
}  // namespace borealistest
