// The temporary store through the driver framework, on real files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TempStoreFixture.h"
#include "comm/TextConversion.h"
#include "platform/debug.h"
#include "temporary_storage/Commands.h"
#include "testsupport/Sandbox.h"
#include "testsupport/StopPoint.h"

namespace tempstoretest {
namespace {

using namespace std::string_literals;

// Runs open, close, download and upload against a real driver and a store file on disk, and checks
// the outcome, the entries in memory and the file's bytes. Most tests open a TempStore, add
// entries or write a file by hand, run a transfer and read the other side back. Two rules run
// through them: a file that cannot be parsed is never replaced by an upload, and an upload that
// fails or is canceled in time leaves the old file whole. StoppingUpload holds an upload at a
// chosen point, so that the cancel test does not depend on timing.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";

Outcome finished() { return {CommandFinished, 0}; }
Outcome failed(int code) { return {CommandFailed, code}; }
// Checks state and code separately and without ending the test, so a failure shows which of the
// two differs and the later steps still run.
void expectOutcome(const Outcome& expected, const Outcome& actual) {
    EXPECT_EQ(expected.state, actual.state);
    EXPECT_EQ(expected.code, actual.code);
}

TEST(TempStoreDriverTest, OneDeviceWithThePCContactLayout) {
    TempStore store;
    EXPECT_EQ(u"temp_storage1", store.device().name());
    EXPECT_EQ("temp_storage1.xml", store.device().uid());
    EXPECT_EQ(ProviderClosed, store.device().state());
    EXPECT_EQ(27, store.data().schema().count());
    EXPECT_TRUE(store.data().schema().hasField("Business2 Number Intl"));

    // A second search keeps the one device.
    auto search = store.driver().getDeviceListCommand();
    search->start(search, true);
    EXPECT_EQ(CommandFinished, search->wait());
    std::vector<int> ids;
    store.driver().idents(ids);
    // The id must be the same too, since TempStore looks its device up by the id it got from the
    // first search.
    EXPECT_EQ(std::vector<int>{store.id()}, ids);
}

TEST(TempStoreDriverTest, CommandsOutsideTheirStatesFailWith1612) {
    TempStore store;
    // A device that has been found but not opened refuses both transfers.
    expectOutcome(failed(1612), store.download());
    expectOutcome(failed(1612), store.upload());
    expectOutcome(finished(), store.open());
    EXPECT_EQ(ProviderOpened, store.device().state());
    // Opening an open device succeeds and changes nothing, so a caller need not check the state
    // first.
    expectOutcome(finished(), store.open());
    expectOutcome(finished(), store.close());
    EXPECT_EQ(ProviderClosed, store.device().state());
    // A refresh leaves an open device open.
    expectOutcome(finished(), store.open());
    expectOutcome(finished(), store.run(store.device().refreshState(store.id())));
    EXPECT_EQ(ProviderOpened, store.device().state());
    // Opening, closing and refreshing do not create the store file; it first appears with an
    // upload.
    EXPECT_FALSE(std::filesystem::exists(storeFile()));

    // Before its first refresh a device is neither open nor closed.
    store.device().setState(ProviderSearching);
    // The state is forced by hand because the fixture's constructor waits until the first refresh
    // is over. Here even close fails, although the device is not open.
    expectOutcome(failed(1612), store.open());
    expectOutcome(failed(1612), store.close());
}

// A fresh account has no data folder at all: it is made with its parents.
TEST(TempStoreDriverTest, MissingFileGivesAnEmptyStoreAndTheFolderIsMade) {
    // Three levels are missing below the fresh folder, so making only the last one would not be
    // enough.
    const auto home = testsupport::freshDir("fresh-account") / "no" / "such" / "share";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    // This entry exists only in memory. The download must drop it, because a missing file counts
    // as a store without entries.
    store.add({{"Last Name", u"Left over"}});
    expectOutcome(finished(), store.download());
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(std::filesystem::is_directory(home / "Norvane PC-SW"));
    // The download makes the folder but not the file; that is left to the upload below.
    EXPECT_FALSE(std::filesystem::exists(home / "Norvane PC-SW" / "temp_storage1.xml"));
    expectOutcome(finished(), store.upload());
    // With no entries the root is still written as a start and an end tag, not as a self-closing
    // element.
    EXPECT_EQ(std::string(kDeclaration) + "<ABENTRIES></ABENTRIES>", readBytes(storeFile()));
    EXPECT_EQ(home / "Norvane PC-SW" / "temp_storage1.xml", storeFile());
}

TEST(TempStoreDriverTest, AFolderThatCannotBeMadeFailsWith1600) {
    // A plain file stands where a parent folder would have to be. That blocks the creation
    // whatever rights the test runs with, which removing write permission would not do for root.
    const auto blocker = testsupport::freshDir("blocked") / "a-file";
    writeBytes(blocker, "not a folder");
    ::setenv("XDG_DATA_HOME", (blocker / "share").c_str(), 1);
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    // The capture starts after open, so the line it finds comes from the two transfers.
    platform::DebugCapture capture;
    expectOutcome(failed(1600), store.download());
    expectOutcome(failed(1600), store.upload());
    EXPECT_TRUE(eventuallyLogged(capture, "Cannot create data folder")) << capture.text();
    EXPECT_EQ("not a folder", readBytes(blocker));
}

TEST(TempStoreDriverTest, UploadWritesTheSpecifiedFormOnOneLine) {
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    // First Name is set but empty, so it gets an element without text. The fields that were never
    // set get no element at all.
    store.add({{"Last Name", u"Müller"}, {"Company", u"A&B"}, {"First Name", u""}, {"VIP", u"true"}});
    store.add({{"Comment", u"<\"quoted\" & 'single'>"}, {"Anniversary Date", u"7.3.2004"}});
    expectOutcome(finished(), store.upload());
    const std::string expected =
        std::string(kDeclaration) +
        "<ABENTRIES>"
        "<ABENTRY>"
        "<ABPROPERTY name=\"Company\">A&amp;B</ABPROPERTY>"
        "<ABPROPERTY name=\"First Name\"></ABPROPERTY>"
        "<ABPROPERTY name=\"Last Name\">M\xC3\xBCller</ABPROPERTY>"
        "<ABPROPERTY name=\"VIP\">true</ABPROPERTY>"
        "</ABENTRY>"
        "<ABENTRY>"
        "<ABPROPERTY name=\"Anniversary Date\">7.3.2004</ABPROPERTY>"
        "<ABPROPERTY name=\"Comment\">&lt;&quot;quoted&quot; &amp; &apos;single&apos;&gt;</ABPROPERTY>"
        "</ABENTRY>"
        "</ABENTRIES>";
    EXPECT_EQ(expected, readBytes(storeFile()));
    // Uploading leaves the entries' states alone.
    std::vector<int> fresh;
    // The entries still count as new after the upload, so a successful upload does not accept the
    // changes in memory.
    store.data().idents(fresh, DS::New);
    EXPECT_EQ(2u, fresh.size());

    // Read back by a driver of its own, the empty value stays empty.
    TempStore other;
    ASSERT_EQ(CommandFinished, other.open().state);
    expectOutcome(finished(), other.download());
    const std::vector<Values> expectedEntries = {
        {{"Last Name", u"Müller"}, {"Company", u"A&B"}, {"First Name", u""}, {"VIP", u"true"}},
        {{"Comment", u"<\"quoted\" & 'single'>"}, {"Anniversary Date", u"7.3.2004"}}};
    // Equal maps also show that the fields without an element came back null, not empty.
    EXPECT_EQ(expectedEntries, other.entries());
    std::vector<int> unchanged;
    // Entries that come from the file start as unchanged, unlike the ones made through add.
    other.data().idents(unchanged, DS::Unchanged);
    EXPECT_EQ(2u, unchanged.size());
}

// One file to be read and the entries expected from it, in id order. An empty map stands for an
// entry without properties, an empty vector for no entries at all.
struct ReadCase {
    const char* what;
    std::string file;
    std::vector<Values> entries;
};

TEST(TempStoreDriverTest, ReadingTable) {
    const std::string big(3000, 'x');  // spans several chunks
    // The markup takes 26 bytes, so 998 spaces bring the file to exactly 1024, and the end of the
    // data falls on the end of a chunk.
    const std::string pad(1024 - std::string("<a><ABENTRY></ABENTRY></a>").size(), ' ');
    // Text is collected for the property that was named last: A and a nameless C give "AC". A
    // nested element ends the collecting for good, so A<b>x</b>c gives only "A"; the c after the
    // inner end tag is dropped like the x.
    const ReadCase cases[] = {
        {"two elements of one name are joined",
         "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Company\">A</ABPROPERTY>"
         "<ABPROPERTY name=\"Company\">B</ABPROPERTY></ABENTRY></ABENTRIES>",
         {{{"Company", u"AB"}}}},
        {"an element without a name continues the previous property",
         "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Company\">A</ABPROPERTY><ABPROPERTY>C</ABPROPERTY>"
         "</ABENTRY></ABENTRIES>",
         {{{"Company", u"AC"}}}},
        {"unknown properties and elements are ignored, the root is not checked",
         "<?xml version=\"1.0\"?><root><ABENTRY><ABPROPERTY name=\"Shoe Size\">44</ABPROPERTY>"
         "<other>x</other><ABPROPERTY name=\"Job Title\">Boss</ABPROPERTY></ABENTRY></root>",
         {{{"Job Title", u"Boss"}}}},
        {"line ends come back as line feeds",
         "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Comment\">a\r\nb\rc</ABPROPERTY></ABENTRY></ABENTRIES>",
         {{{"Comment", u"a\nb\nc"}}}},
        {"entities, character references and CDATA",
         "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Comment\">&lt;&#x263A;&#128512;<![CDATA[<&>]]></ABPROPERTY>"
         "</ABENTRY></ABENTRIES>",
         {{{"Comment", u"<\u263A\U0001F600<&>"}}}},
        {"a value across several chunks",
         "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Comment\">" + big + "</ABPROPERTY></ABENTRY></ABENTRIES>",
         {{{"Comment", std::u16string(big.begin(), big.end())}}}},
        {"a file of exactly one chunk", "<a><ABENTRY></ABENTRY>" + pad + "</a>", {{}}},
        {"no entries", "<ABENTRIES/>", {}},
        {"text inside other elements of a property is not the property's",
         "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Company\">A<b>x</b>c</ABPROPERTY></ABENTRY></ABENTRIES>",
         {{{"Company", u"A"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is in place before the store is made, and each case gets its own store, so no
        // entries carry over from the case before.
        writeBytes(storeFile(), c.file);
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        expectOutcome(finished(), store.download());
        EXPECT_EQ(c.entries, store.entries());
    }
}

// A file that expat cannot read to its end fails the download; the store
// keeps what it held, the file stays as it is, also through later uploads.
TEST(TempStoreDriverTest, CutAndMalformedFilesFailWith1600AndStayUnchanged) {
    const std::string good = std::string(kDeclaration) +
                             "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Last Name\">One</ABPROPERTY></ABENTRY>"
                             "<ABENTRY><ABPROPERTY name=\"Last Name\">Two</ABPROPERTY></ABENTRY></ABENTRIES>";
    // An empty file counts as damaged, whereas a missing one is a valid store without entries.
    const struct {
        const char* what;
        std::string file;
    } damaged[] = {
        {"cut after the first entry", good.substr(0, good.find("<ABENTRY>", 60))},
        {"cut in a tag", good.substr(0, good.size() - 5)},
        {"mismatched tag", std::string(kDeclaration) + "<ABENTRIES><ABENTRY></ABENTRIES>"},
        {"a raw control character", std::string(kDeclaration) + "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Company\">"
                                                                 "a\x01</ABPROPERTY></ABENTRY></ABENTRIES>"},
        {"not UTF-8", std::string(kDeclaration) + "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Company\">"
                                                  "\xFF</ABPROPERTY></ABENTRY></ABENTRIES>"},
        {"empty", ""},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        // A good file is downloaded first, so the store holds two entries whose survival can be
        // checked after the failure.
        writeBytes(storeFile(), good);
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        ASSERT_EQ(CommandFinished, store.download().state);
        ASSERT_EQ(2u, store.entries().size());

        writeBytes(storeFile(), d.file);
        platform::DebugCapture capture;
        expectOutcome(failed(1600), store.download());
        // The test files have no line breaks, so the line is 1 throughout while the column differs
        // from case to case.
        EXPECT_TRUE(eventuallyLogged(capture, "The store file is damaged (line 1, column ")) << capture.text();
        EXPECT_EQ(d.file, readBytes(storeFile()));
        ASSERT_EQ(2u, store.entries().size());
        // The count alone would not show that the old entries were kept; the name of the first one
        // does.
        EXPECT_EQ(u"One", store.entries()[0].at("Last Name"));

        store.add({{"Last Name", u"Three"}});
        // Three entries in memory must not replace the damaged file, whether they came from the
        // last good download or were added since.
        expectOutcome(failed(1600), store.upload());
        EXPECT_EQ(d.file, readBytes(storeFile()));

        // Once the file is gone, the store is the user's again.
        std::filesystem::remove(storeFile());
        // With the file gone the download succeeds and leaves the store empty, after which uploads
        // are accepted again.
        expectOutcome(finished(), store.download());
        store.add({{"Last Name", u"Four"}});
        expectOutcome(finished(), store.upload());
        EXPECT_NE(std::string::npos, readBytes(storeFile()).find("Four"));
    }
}

// After a restart nothing has read the file yet: an upload without a
// download first must not replace a damaged file with the store's few
// entries either, yet a whole file or none is replaced as usual.
TEST(TempStoreDriverTest, UploadWithoutDownloadKeepsADamagedFile) {
    const std::string whole = std::string(kDeclaration) +
                              "<ABENTRIES><ABENTRY><ABPROPERTY name=\"Last Name\">One</ABPROPERTY></ABENTRY></ABENTRIES>";
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), std::string("not XML at all")}) {
        writeBytes(storeFile(), damaged);
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        store.add({{"Last Name", u"New"}});
        expectOutcome(failed(1600), store.upload());
        EXPECT_EQ(damaged, readBytes(storeFile()));
        // The second try must fail like the first: a refused upload does not clear the way for the
        // next one.
        expectOutcome(failed(1600), store.upload());
        EXPECT_EQ(damaged, readBytes(storeFile()));
    }
    // A whole file that was never downloaded may be replaced, and so may a missing one. Only a
    // damaged file holds the upload back.
    for (const bool present : {true, false}) {
        if (present)
            writeBytes(storeFile(), whole);
        else
            std::filesystem::remove(storeFile());
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        store.add({{"Last Name", u"New"}});
        expectOutcome(finished(), store.upload());
        // The angle brackets tie the match to the complete text of an element.
        EXPECT_NE(std::string::npos, readBytes(storeFile()).find(">New<"));
    }
}

TEST(TempStoreDriverTest, ControlAndMarkupCharactersRoundTrip) {
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    // The s suffix keeps the literal's full length. Without it the string would end at U+0000 and
    // everything after that would go untested.
    const std::u16string value = u"a\u0001\u0008b\u000B\u000C\u000E\u001Fc\td\r\ne\u0000f<&>'\"g\uFFFE\uFFFFh"
                                 u"\U0001F600\u00E9"s;
    // What XML cannot carry is left out; CR LF comes back as LF.
    const std::u16string expected = u"ab" u"c\td\nef<&>'\"gh\U0001F600\u00E9";
    // Company holds nothing but a character that XML cannot carry. Its element is still written,
    // so the field comes back empty rather than null.
    store.add({{"Comment", value}, {"Company", u"\u0007"}, {"Last Name", u"<ABENTRY>"}});
    expectOutcome(finished(), store.upload());
    const std::string bytes = readBytes(storeFile());
    EXPECT_NE(std::string::npos, bytes.find("\xF0\x9F\x98\x80"));  // the pair as one 4-byte character
    // Markup in a value is escaped, so it cannot be taken for the start of another entry when the
    // file is read.
    EXPECT_NE(std::string::npos, bytes.find("&lt;ABENTRY&gt;"));
    expectOutcome(finished(), store.download());
    const std::vector<Values> expectedEntries = {
        {{"Comment", expected}, {"Company", u""}, {"Last Name", u"<ABENTRY>"}}};
    EXPECT_EQ(expectedEntries, store.entries());
}

TEST(TempStoreDriverTest, LoneSurrogateFailsTheUploadAndKeepsTheOldFile) {
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    store.add({{"Last Name", u"Kept"}});
    ASSERT_EQ(CommandFinished, store.upload().state);
    const std::string before = readBytes(storeFile());
    // The string is built from a single code unit because a universal character name cannot denote
    // a surrogate. A high surrogate followed by x has no UTF-8 form.
    store.add({{"Last Name", std::u16string(1, u'\xD800') + u"x"}});
    platform::DebugCapture capture;
    // The code differs from the 1600 that a damaged file gives: here the data in memory is at
    // fault, not the file.
    expectOutcome(failed(1000), store.upload());
    EXPECT_TRUE(eventuallyLogged(capture, "Conversion from UTF16 to UTF8 failed")) << capture.text();
    // The valid entry is not written on its own either; one bad value fails the upload as a whole.
    EXPECT_EQ(before, readBytes(storeFile()));
    // No half-written file is left beside it.
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(storeFile().parent_path())) files += item.exists();
    EXPECT_EQ(1, files);
}

// Where an upload stops until the test lets it go on: on either side of
// putting its file in the store file's place.
enum class Side { BeforeReplace, AfterReplace };

// Stops the upload on its own thread by overriding the step that puts the new file in place, and
// still leaves the work to the base class. The test waits in awaitStop until the upload has
// arrived, acts while it stands still, and then calls release. Without the release the upload
// would never end.
class StoppingUpload : public temporary_storage::UploadCommand {
public:
    StoppingUpload(temporary_storage::Driver* driver, int deviceId, Side side)
        : UploadCommand(driver, deviceId), side_(side) {}

    void awaitStop() { stop_.awaitStop(); }
    void release() { stop_.release(); }

protected:
    bool replaceStoreFile(temporary_storage::TemporaryStoreWriter& writer) override {
        if (side_ == Side::BeforeReplace) stop_.stopHere();
        // The base method must run after the first stop, so that a cancel made during that stop is
        // already there when it takes its last look.
        const bool replaced = UploadCommand::replaceStoreFile(writer);
        if (side_ == Side::AfterReplace) stop_.stopHere();
        // The result is passed on unchanged, so the command ends as it would without the stop.
        return replaced;
    }

private:
    Side side_;
    testsupport::StopPoint stop_{"the upload"};
};

// A cancel is looked at last just before the file is replaced: before that
// it keeps the old file and the upload ends canceled; after it, the new file
// is the store's, and the upload says so.
TEST(TempStoreDriverTest, ACancelBeforeTheReplaceKeepsTheOldFileAndOneAfterItIsTooLate) {
    struct Case {
        const char* name;
        Side side;
        Outcome outcome;
        bool newFile;  // whether the file holds the added entry
    };
    const Case cases[] = {
        {"cancel before the replace", Side::BeforeReplace, {CommandCanceled, 0}, false},
        {"cancel after the replace", Side::AfterReplace, finished(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        store.add({{"Last Name", u"Old"}});
        ASSERT_EQ(CommandFinished, store.upload().state);
        const std::string before = readBytes(storeFile());
        store.add({{"Last Name", u"New"}});
        auto upload = std::make_shared<StoppingUpload>(&store.driver(), store.id(), c.side);
        // Started without run, which would block in wait while the upload stands at its stop and
        // nobody releases it.
        upload->start(upload, false);
        upload->awaitStop();
        // The upload cannot end before the release below, so a cancel that waited for the end
        // would block the test for good.
        upload->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
        upload->release();
        // Values in braces are evaluated from left to right, so the code is read after wait has
        // returned.
        const Outcome outcome{upload->wait(), upload->lastErrorCode()};
        expectOutcome(c.outcome, outcome);
        const std::string after = readBytes(storeFile());
        // Compared both ways: the old file must be the same byte for byte, and the new one must
        // differ from it.
        EXPECT_EQ(c.newFile, after != before);
        EXPECT_EQ(c.newFile, after.find("New") != std::string::npos) << after;
        // No half-written file is left beside it.
        int files = 0;
        for (const auto& item : std::filesystem::directory_iterator(storeFile().parent_path())) files += item.exists();
        EXPECT_EQ(1, files);
    }
}

TEST(TempStoreDriverTest, RemovedEntriesLeaveTheFileButStayInTheStore) {
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    store.add({{"Last Name", u"A"}});
    store.add({{"Last Name", u"B"}});
    ASSERT_EQ(CommandFinished, store.upload().state);
    ASSERT_EQ(CommandFinished, store.download().state);
    // Marks the entries as deleted without taking them out of the store.
    store.data().setAllStates(DS::Deleted);
    expectOutcome(finished(), store.upload());
    EXPECT_EQ(std::string(kDeclaration) + "<ABENTRIES></ABENTRIES>", readBytes(storeFile()));
    std::vector<int> deleted;
    store.data().idents(deleted, DS::Deleted);
    // The upload leaves the two deleted entries in memory, just as it leaves the new ones in the
    // test above.
    EXPECT_EQ(2u, deleted.size());
    expectOutcome(finished(), store.download());
    std::vector<int> all;
    store.data().idents(all, 15);
    // The download replaces the store's contents with those of the file, which by now has no
    // entries.
    EXPECT_TRUE(all.empty());
}

// A download that replaces the entries keeps handing out fresh ids.
TEST(TempStoreDriverTest, DownloadReplacesEntriesUnderFreshIds) {
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    const int first = store.add({{"Last Name", u"A"}});
    ASSERT_EQ(CommandFinished, store.upload().state);
    ASSERT_EQ(CommandFinished, store.download().state);
    std::vector<int> ids;
    store.data().idents(ids, 15);
    ASSERT_EQ(1u, ids.size());
    // Ids keep counting up across the download and do not start over, so an old id cannot come to
    // mean another entry.
    EXPECT_GT(ids.front(), first);
    // An id kept from before a download leads nowhere afterwards, so callers have to ask for the
    // ids again.
    EXPECT_FALSE(store.data().hasEntry(first));
}

}  // namespace
}  // namespace tempstoretest
