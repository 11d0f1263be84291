// The contacts folder as the directory plug-in meets it: through the
// automation objects of a registered libdirvex.so, over a real folder of
// vCard files, read back by a process of its own.
#include <algorithm>
#include <set>

#include "StoreAutomation.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sandbox.h"

using namespace storetest;

namespace {

// The tests fill a folder with vCard files, point the store at it and drive it through connect,
// open, download, edit and upload, then check the entries and the bytes on disk. An edit changes
// the entry first and reaches the files with the next upload, so the order of calls matters. The
// upload test also starts a child process that downloads the same folder afresh. These two
// environment variables tell the child which folder to read and where to write its result.
constexpr const char* kReadBackOutput = "NV_OUTLOOK_READBACK_OUTPUT";
constexpr const char* kReadBackFolder = "NV_OUTLOOK_READBACK_FOLDER";

// card("b", "Berg", "Bert") gives UID:b, FN:Bert Berg and N:Berg;Bert;;; in that order. Tests
// compare whole files with this text, so a change to the order of lines here changes what they
// demand of the store. The extra lines must bring their own CRLF, because END:VCARD follows them
// directly.
std::string card(const std::string& uid, const std::string& last, const std::string& first,
                 const std::string& more = {}) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + first + " " + last + "\r\nN:" + last + ";" +
           first + ";;;\r\n" + more + "END:VCARD\r\n";
}

std::set<std::string> vcfFiles(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // substr would throw. A name like a.vcf.away does not count.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".vcf") names.insert(name);
    }
    return names;
}

class OutlookAutomation : public StoreAutomation {
protected:
    OutlookAutomation() : StoreAutomation("DeviceOutlook") {}

    void useFolder(const std::filesystem::path& path) {
        folder_ = path;
        setStoreSetting("ContactsFolder", path.string());
    }
    // Gives the first entry with that last name, or -1 when there is none. The comparison is
    // exact, so it needs the name as the entry holds it at that moment, not as an upload writes
    // it.
    LONG idOf(const std::u16string& lastName) {
        for (LONG id : entryIds()) {
            if (property(id, "Last Name") == lastName) return id;
        }
        return -1;
    }

    std::filesystem::path folder_;
};

// Run by the test below in a process of its own.
using OutlookAutomationChild = OutlookAutomation;
// The alias gives this test a suite name of its own, by which the parent can ask for it alone.
// Without the output variable it stops at the first check.
TEST_F(OutlookAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of UploadOfNewChangedAndDeletedEntries";
    useFolder(std::getenv(kReadBackFolder));
    connectOpened();
    ASSERT_EQ(kDone, download());
    // Sorting makes the text independent of the order in which the folder is read, so the parent
    // can compare it as a whole.
    const auto lines = entryLines({"Last Name", "First Name", "Business2 Number Intl", "Company", "Department",
                                   "Default Dial", "Anniversary Date"},
                                  NoValue::AsStored, LineOrder::Sorted);
    std::ofstream(output, std::ios::binary) << lines;
}

TEST_F(OutlookAutomation, NoProviderUntilTheDefaultFolderExists) {
    EXPECT_EQ(ProviderSearching, connect());
    EXPECT_FALSE(provider_);
    const char* data = std::getenv("XDG_DATA_HOME");
    // With no ContactsFolder set, this folder below XDG_DATA_HOME is the one the store looks for.
    // Until it exists the provider stays in the searching state.
    std::filesystem::create_directories(std::filesystem::path(data) / "Norvane PC-SW" / "contacts");
    const auto ids = lookForProviders();
    ASSERT_EQ(1u, ids.size());
    provider_ = providerOf(ids.front());
    ASSERT_TRUE(provider_);
    ABProviderStates state = ProviderSearching;
    // The provider is there before its state has settled, so the test pumps until it reports
    // closed instead of reading the state once.
    ASSERT_TRUE(pumpUntil([&] { return provider_->get_State(&state) == S_OK && state == ProviderClosed; }));
    Bstr name, uid;
    provider_->get_name(name.put());
    provider_->get_UID(uid.put());
    EXPECT_EQ(u"OUTLOOK", name.wide());
    EXPECT_EQ("6B849A5A-41D1-4527-AEBB-EEA2A0631059", uid.utf8());
    // A download needs an opened store: on the closed one it fails with 1213, and the same
    // provider can still be opened afterwards.
    EXPECT_EQ((Result{CommandFailed, 1213}), download());
    ASSERT_EQ(kDone, open());
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    // This pins the size of the schema: a field added or removed has to change the number here
    // too.
    EXPECT_EQ(27, count);
}

TEST_F(OutlookAutomation, NotAvailableWhenTheFolderCannotBeRead) {
    // Only the parent folder is made, so that a plain file can take the name of the contacts
    // folder. This gives ProviderNotAvail, unlike the default folder that does not exist yet,
    // which leaves the provider searching.
    const auto path = testsupport::freshDir("not-a-folder") / "contacts";
    writeBytes(path, "a file where the folder should be");
    useFolder(path);
    ASSERT_EQ(ProviderNotAvail, connect());
    EXPECT_EQ((Result{CommandFailed, 1212}), open());
}

TEST_F(OutlookAutomation, UploadOfNewChangedAndDeletedEntries) {
    useFolder(testsupport::freshDir("contacts"));
    // The last name is in small letters to show the capital set on writing, the two work numbers
    // fill both business fields, and the PHOTO line has to survive an upload that rewrites the
    // card.
    const std::string anna = card("a", "alt", "Anna", "TEL;TYPE=WORK:1\r\nTEL;TYPE=WORK:2\r\nPHOTO;VALUE=uri:x\r\n");
    writeBytes(folder_ / "a.vcf", anna);
    writeBytes(folder_ / "b.vcf", card("b", "Berg", "Bert"));
    writeBytes(folder_ / "c.vcf", card("c", "Cole", "Carl"));
    writeBytes(folder_ / "g.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nEND:VCARD\r\n");
    connectOpened();
    ComPtr<IABDownload> command;
    ASSERT_EQ(S_OK, provider_->Download(command.put()));
    // The sink is connected before the command runs, so that the first progress event is counted
    // too.
    Connection progress(command.get(), DIID__IABDownloadEvents);
    EXPECT_EQ(kDone, runCommand(command));
    // The group is skipped: the last progress stays below the file count.
    EXPECT_EQ(3, progress.sink().count(Event_Progress));
    // The third event reports 3 of 4: four files were found, and three of them gave a contact.
    EXPECT_EQ((std::vector<LONG>{3, 4}), progress.sink().events.at(2).second);
    // The second TEL line of type WORK lands in the second business number. The entry is still
    // found as "alt", so the download leaves the small letter alone.
    EXPECT_EQ(u"2", property(idOf(u"alt"), "Business2 Number Intl"));

    setProperty(idOf(u"alt"), "Company", u"acme");
    // The field takes day, month and year with dots, and the card stores it as
    // X-ANNIVERSARY:2005-12-24.
    setProperty(idOf(u"Berg"), "Anniversary Date", u"24.12.2005");
    ASSERT_EQ(S_OK, entries()->Remove(idOf(u"Cole")));
    add({{"Last Name", u"dorn"}, {"First Name", u"Dora"}, {"Department", u"R&D"}, {"Default Dial", u"2"}});
    ASSERT_EQ(kDone, upload());

    const auto files = vcfFiles(folder_);
    // Four files are left: a, b, the group and a new one for Dorn. The group gave no entry, yet
    // the upload must not take it for a deleted contact.
    EXPECT_EQ(4u, files.size());
    EXPECT_EQ(0u, files.count("c.vcf"));
    EXPECT_EQ(1u, files.count("g.vcf"));
    const std::string a = readBytes(folder_ / "a.vcf");
    // Both N and FN carry the capital letter, and so does the company, which was set as "acme".
    EXPECT_NE(std::string::npos, a.find("N:Alt;Anna;;;\r\n")) << a;
    EXPECT_NE(std::string::npos, a.find("FN:Anna Alt\r\n")) << a;
    EXPECT_NE(std::string::npos, a.find("PHOTO;VALUE=uri:x\r\n")) << a;
    EXPECT_NE(std::string::npos, a.find("ORG:Acme\r\n")) << a;
    // The whole file is compared: the anniversary is the one line added, and the rest of the card
    // keeps its bytes.
    EXPECT_EQ(card("b", "Berg", "Bert", "X-ANNIVERSARY:2005-12-24\r\n"), readBytes(folder_ / "b.vcf"));

    const auto output = testsupport::freshDir("read-back") / "out.txt";
    // A process of its own shares no memory with this one, so what it reports can come only from
    // the files.
    EXPECT_EQ(0, runChild("OutlookAutomationChild.ReadBack",
                          {{kReadBackOutput, output.string()}, {kReadBackFolder, folder_.string()}}));
    // A bar follows each of the seven values, empty ones included. Bert has two values, four empty
    // ones and then the date: hence five bars before 24.12.2005.
    EXPECT_EQ("Alt|Anna|2|Acme||||\n"
              "Berg|Bert|||||24.12.2005|\n"
              "Dorn|Dora|||R&D|2||\n",
              readBytes(output));
}

TEST_F(OutlookAutomation, AFailedWriteLosesNoEdit) {
    // The contacts folder lies one level down so that it can be moved aside within the same fresh
    // folder later on.
    useFolder(testsupport::freshDir("writable") / "contacts");
    std::filesystem::create_directories(folder_);
    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anna"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    setProperty(idOf(u"Alt"), "First Name", u"Anne");
    add({{"Last Name", u"Ernst"}});
    {
        // The files can be read, but no new one can be written.
        FileSizeLimit limit(16);
        EXPECT_EQ((Result{CommandFailed, 1210}), upload());
    }
    // Both the changed and the new entry are still held after the failure, and the old file is
    // untouched rather than cut short.
    EXPECT_EQ(2u, entryIds().size());
    EXPECT_EQ(card("a", "Alt", "Anna"), readBytes(folder_ / "a.vcf"));
    const auto moved = folder_.parent_path() / "moved";
    std::filesystem::rename(folder_, moved);
    // A plain file under the folder's name makes the second upload fail in another way: now the
    // folder itself is gone.
    writeBytes(folder_, "in the way");
    EXPECT_EQ((Result{CommandFailed, 1210}), upload());
    EXPECT_EQ(2u, entryIds().size());
    std::filesystem::remove(folder_);
    std::filesystem::rename(moved, folder_);
    EXPECT_EQ(card("a", "Alt", "Anna"), readBytes(folder_ / "a.vcf"));
    // No edit is made again before this upload, so both must have outlasted two failures. The
    // download after it shows that they reached the files.
    ASSERT_EQ(kDone, upload());
    EXPECT_EQ(2u, vcfFiles(folder_).size());
    ASSERT_EQ(kDone, download());
    EXPECT_EQ((std::vector<std::string>{"Alt|Anne", "Ernst|"}), names());
}

TEST_F(OutlookAutomation, AnEditByAnotherProgramRaisesOneNoticeTheOwnUploadNone) {
    useFolder(testsupport::freshDir("watched"));
    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anna"));
    writeBytes(folder_ / "b.vcf", card("b", "Berg", "Bert"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    // Listening starts after the download, so the events counted belong to the upload and to the
    // writes that follow.
    Connection events(provider_.get(), DIID__IABProviderEvents);
    setProperty(idOf(u"Alt"), "First Name", u"Anja");
    ASSERT_EQ(S_OK, entries()->Remove(idOf(u"Berg")));
    add({{"Last Name", u"Fink"}});
    // This one upload rewrites a file, deletes one and creates one, so that none of the three ways
    // to touch the folder sets off a notice.
    ASSERT_EQ(kDone, upload());
    // A notice may come late, so the test keeps pumping for a while before it takes zero as the
    // answer.
    pumpFor(800);
    EXPECT_EQ(0, events.sink().count(Event_EntriesChanged));

    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anke"));
    writeBytes(folder_ / "c.vcf", card("c", "Cole", "Carl"));
    ASSERT_TRUE(pumpUntil([&] { return events.sink().count(Event_EntriesChanged) > 0; }));
    // The wait above ends with the first notice. Pumping on gives a second one time to show up, as
    // the two writes have to be gathered into one.
    pumpFor(800);
    EXPECT_EQ(1, events.sink().count(Event_EntriesChanged));
    EXPECT_EQ((std::vector<LONG>{EntryChanged, 0}), events.sink().events.front().second);
}

TEST_F(OutlookAutomation, ACancelledDownloadThenAnUploadCreatesNoContact) {
    useFolder(testsupport::freshDir("many"));
    // The number is large so that the download is still running when the cancel arrives.
    for (int i = 0; i < 1500; ++i) {
        writeBytes(folder_ / ("p" + std::to_string(i) + ".vcf"), card("p" + std::to_string(i), "P", std::to_string(i)));
    }
    connectOpened();
    ComPtr<IABDownload> command;
    ASSERT_EQ(S_OK, provider_->Download(command.put()));
    Connection progress(command.get(), DIID__IABDownloadEvents);
    ABCommandResult result = CommandReady;
    ASSERT_EQ(S_OK, command->Start(0, &result));
    // Waiting for the first progress event makes sure that the download is under way and not just
    // started.
    ASSERT_TRUE(pumpUntil([&] { return progress.sink().count(Event_Progress) > 0; }));
    ASSERT_EQ(S_OK, command->Cancel());
    ASSERT_TRUE(pumpUntil([&] { return progress.sink().count(Event_Finished) > 0; }));
    command->get_Status(&result);
    ASSERT_EQ(CommandCanceled, result);
    // Fewer entries than files proves that the cancel cut the download short; otherwise the next
    // check would say nothing.
    EXPECT_LT(entryIds().size(), 1500u);
    ASSERT_EQ(kDone, upload());
    // The count must be exact: fewer files would mean that contacts not yet read were taken for
    // deleted, more that known ones were written as new.
    EXPECT_EQ(1500u, vcfFiles(folder_).size());
}

TEST_F(OutlookAutomation, AContactThatLeftAndCameBackIsNotOverwrittenWithAnother) {
    useFolder(testsupport::freshDir("ids"));
    const std::string anna = card("a", "Alt", "Anna");
    writeBytes(folder_ / "a.vcf", anna);
    writeBytes(folder_ / "b.vcf", card("b", "Berg", "Bert"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    // Anna leaves; the store is opened and read again, so ids start anew
    // and Bert takes the id Anna had.
    const auto away = folder_.parent_path() / "a.vcf.away";
    std::filesystem::rename(folder_ / "a.vcf", away);
    ASSERT_EQ(kDone, open());
    ASSERT_EQ(kDone, download());
    ASSERT_EQ((std::vector<std::string>{"Berg|Bert"}), names());
    std::filesystem::rename(away, folder_ / "a.vcf");
    setProperty(idOf(u"Berg"), "First Name", u"Bernd");
    ASSERT_EQ(kDone, upload());
    // If the upload went by the id alone, Bert's change would land in the file Anna had under that
    // id. Her file must keep its bytes, and the change must be in b.vcf.
    EXPECT_EQ(anna, readBytes(folder_ / "a.vcf"));
    EXPECT_EQ(card("b", "Berg", "Bernd"), readBytes(folder_ / "b.vcf"));
}

// A file that holds two cards gives two entries; a change or a delete
// touches only its own card, and the file goes with its last card.
TEST_F(OutlookAutomation, EachCardOfAFileIsAnEntryOfItsOwn) {
    useFolder(testsupport::freshDir("two-in-one"));
    const std::string anna = card("a", "Alt", "Anna");
    const std::string bert = card("b", "Berg", "Bert");
    // The twins have no UID and the same bytes, so nothing but their place in the file tells them
    // apart.
    const std::string twin = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Cole\r\nN:Cole;Cy;;;\r\nEND:VCARD\r\n";
    writeBytes(folder_ / "pair.vcf", anna + bert);
    writeBytes(folder_ / "twins.vcf", twin + twin);
    writeBytes(folder_ / "solo.vcf", card("s", "Solo", "Sam"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    ASSERT_EQ((std::vector<std::string>{"Alt|Anna", "Berg|Bert", "Cole|Cy", "Cole|Cy", "Solo|Sam"}), names());

    ASSERT_EQ(S_OK, entries()->Remove(idOf(u"Alt")));
    setProperty(idOf(u"Berg"), "Mobile Number Intl", u"0170 2");
    LONG secondTwin = -1;
    // The loop runs to the end and so keeps the last match, where idOf would stop at the first
    // twin.
    for (LONG id : entryIds()) {
        if (property(id, "Last Name") == u"Cole") secondTwin = id;
    }
    setProperty(secondTwin, "Job Title", u"Chef");
    ASSERT_EQ(S_OK, entries()->Remove(idOf(u"Solo")));
    ASSERT_EQ(kDone, upload());

    EXPECT_EQ((std::set<std::string>{"pair.vcf", "twins.vcf"}), vcfFiles(folder_));
    const std::string pair = readBytes(folder_ / "pair.vcf");
    EXPECT_EQ(std::string::npos, pair.find("Alt")) << pair;
    EXPECT_NE(std::string::npos, pair.find("TEL;TYPE=CELL:0170 2")) << pair;
    const std::string twins = readBytes(folder_ / "twins.vcf");
    // Position 0 means that the first twin still opens the file unchanged, so the title went to
    // the second.
    EXPECT_EQ(0u, twins.find(twin)) << twins;
    EXPECT_NE(std::string::npos, twins.find("TITLE:Chef")) << twins;

    // Each card is still found as itself by the next upload.
    setProperty(idOf(u"Berg"), "First Name", u"Bernd");
    // There is no download between the two uploads. Berg's card moved to the front of pair.vcf
    // when Alt's was taken out, and has to be found there.
    ASSERT_EQ(kDone, upload());
    ASSERT_EQ(kDone, download());
    EXPECT_EQ("Berg|Bernd|0170 2||\nCole|Cy||Chef|\nCole|Cy|||\n",
              entryLines({"Last Name", "First Name", "Mobile Number Intl", "Job Title"}, NoValue::AsStored,
                         LineOrder::Sorted));
}

// A file another program left broken is left out of the download, and
// the other contacts are read; the broken file stays as it is.
TEST_F(OutlookAutomation, AnUnreadableFileKeepsNoOneElseFromTheDownload) {
    useFolder(testsupport::freshDir("one-broken"));
    // The card has no END:VCARD, as if its writing had been cut off.
    const std::string broken = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off\r\n";
    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anna"));
    writeBytes(folder_ / "b.vcf", broken);
    writeBytes(folder_ / "c.vcf", card("c", "Cole", "Carl"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    EXPECT_EQ((std::vector<std::string>{"Alt|Anna", "Cole|Carl"}), names());
    setProperty(idOf(u"Cole"), "First Name", u"Carla");
    ASSERT_EQ(kDone, upload());
    // The broken file has no entry, and the upload must not read that as a deletion.
    EXPECT_EQ(broken, readBytes(folder_ / "b.vcf"));
}

// Every text read loses its line breaks but the department and the notes.
TEST_F(OutlookAutomation, TextsArriveWithoutLineBreaksButDepartmentAndNotes) {
    useFolder(testsupport::freshDir("line-breaks"));
    // The doubled backslash puts the two characters \n into the file, which is how vCard writes a
    // line break within a value.
    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anna",
                                       "ADR;TYPE=WORK:;;Main St\\n5;Town\\nNorth;;12\\n3;\r\n"
                                       "ORG:Acme\\nLtd;Sales\\nEast\r\nTITLE:Head\\nof it\r\nNOTE:one\\ntwo\r\n"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    const LONG anna = idOf(u"Alt");
    // The break is dropped with nothing in its place: "Main St", break, "5" becomes "Main St5",
    // without a space.
    EXPECT_EQ(u"Main St5", property(anna, "Business Street"));
    EXPECT_EQ(u"TownNorth", property(anna, "Business City"));
    EXPECT_EQ(u"123", property(anna, "Business Postal Code"));
    EXPECT_EQ(u"AcmeLtd", property(anna, "Company"));
    EXPECT_EQ(u"Headof it", property(anna, "Job Title"));
    EXPECT_EQ(u"Sales\nEast", property(anna, "Department"));
    EXPECT_EQ(u"one\ntwo", property(anna, "Comment"));
}

// A text read without its line breaks is no change: a save for another
// field keeps the card's lines with their line breaks.
TEST_F(OutlookAutomation, ATextReadWithoutItsLineBreaksKeepsThemWhenAnotherFieldIsSaved) {
    useFolder(testsupport::freshDir("line-breaks-kept"));
    const std::string lines = "ADR;TYPE=WORK:;;Main St\\n5;Town;;12;\r\nORG:Acme\\nLtd\r\nTITLE:Head\\nof it\r\n";
    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anna", lines));
    connectOpened();
    ASSERT_EQ(kDone, download());
    setProperty(idOf(u"Alt"), "Mobile Number Intl", u"0171 2");
    ASSERT_EQ(kDone, upload());
    const std::string file = readBytes(folder_ / "a.vcf");
    // The three lines are looked for as one block, so their order counts as well as their text.
    EXPECT_NE(std::string::npos, file.find(lines)) << file;
    EXPECT_NE(std::string::npos, file.find("0171 2")) << file;
}

// The second business number written into a card without a first one
// reads back as the second; clearing the first keeps the second as it is.
TEST_F(OutlookAutomation, TheSecondBusinessNumberStaysTheSecond) {
    useFolder(testsupport::freshDir("business2"));
    // There are two anniversary lines because emptying the field has to remove both: one left
    // behind would be read back as the date.
    writeBytes(folder_ / "a.vcf", card("a", "Alt", "Anna", "X-ANNIVERSARY:2001-02-03\r\nX-ANNIVERSARY:2002-03-04\r\n"));
    writeBytes(folder_ / "b.vcf", card("b", "Berg", "Bert", "TEL;TYPE=WORK:1\r\nTEL;TYPE=WORK;X-SITE=2:2\r\n"));
    connectOpened();
    ASSERT_EQ(kDone, download());
    setProperty(idOf(u"Alt"), "Business2 Number Intl", u"0711 9");
    setProperty(idOf(u"Alt"), "Anniversary Date", u"");
    setProperty(idOf(u"Berg"), "Business Number Intl", u"");
    ASSERT_EQ(kDone, upload());
    // The line keeps its X-SITE parameter although the first number before it is gone.
    EXPECT_NE(std::string::npos, readBytes(folder_ / "b.vcf").find("TEL;TYPE=WORK;X-SITE=2:2\r\n"));
    ASSERT_EQ(kDone, download());
    // Alt has an empty first number and 0711 9 as the second. Berg's 2 stays in the second column
    // and does not move up into the cleared first.
    EXPECT_EQ("Alt||0711 9||\nBerg||2||\n",
              entryLines({"Last Name", "Business Number Intl", "Business2 Number Intl", "Anniversary Date"},
                         NoValue::AsStored, LineOrder::Sorted));
}

}  // namespace
