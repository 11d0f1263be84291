// The address book as the directory plug-in meets it: through the
// automation objects of a registered libdirvex.so, over a real vCard file,
// read back by a process of its own.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "StoreAutomation.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Sandbox.h"
#include "testsupport/ThreadState.h"

using namespace storetest;

namespace {

constexpr const char* kReadBackOutput = "NV_WAB_READBACK_OUTPUT";
constexpr const char* kReadBackBook = "NV_WAB_READBACK_BOOK";

const std::string kGroup = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:a\r\nEND:VCARD\r\n";
const std::string kAnna =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Anna Alt\r\nN:Alt;Anna;;;\r\nTEL;TYPE=WORK,VOICE:0711 1\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\nADR;TYPE=HOME:;;Elm 5;Home;;9;\r\nX-SHOE-SIZE:38\r\n"
    "NOTE:likes tea [Q&V2:VIP;;Golf;KTL:3;]\r\nEND:VCARD\r\n";
const std::string kBert = "BEGIN:VCARD\nVERSION:2.1\nN:Berg;Bert\nTEL;CELL:0170\nEND:VCARD\n";
const std::string kCarl = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c\r\nFN:Carl Cole\r\nN:Cole;Carl;;;\r\nEND:VCARD\r\n";

class WABAutomation : public StoreAutomation {
protected:
    WABAutomation() : StoreAutomation("DeviceWAB") {}

    void useBook(const std::filesystem::path& path) {
        book_ = path;
        setStoreSetting("AddressBookFile", path.string());
    }

    std::filesystem::path book_;
};

// A pipe in the book's place: a download that reads the book waits in its
// read until the test has fed the pipe, so that whatever lands meanwhile
// lands while the download is under way, however fast or loaded the
// machine is.
class BookPipe {
public:
    explicit BookPipe(const std::filesystem::path& book) : book_(book) {
        const auto pipe = book.parent_path() / "book.fifo";
        if (::mkfifo(pipe.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        std::filesystem::rename(pipe, book);
    }
    // Closing an end not fed yet lets a waiting reader go on to an empty book.
    ~BookPipe() {
        if (fd_ >= 0) ::close(fd_);
    }
    BookPipe(const BookPipe&) = delete;
    BookPipe& operator=(const BookPipe&) = delete;

    // Whether a reader has the book open: only then does the writing end open.
    bool readerWaits() {
        if (fd_ < 0) fd_ = ::open(book_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    // Writes what the pipe takes without waiting; true once all of bytes is
    // written and the writing end closed, so that the reader comes to the
    // book's end.
    bool feed(std::string_view bytes) {
        while (fd_ >= 0 && written_ < bytes.size()) {
            const ssize_t got = ::write(fd_, bytes.data() + written_, bytes.size() - written_);
            if (got < 0) return false;
            written_ += static_cast<std::size_t>(got);
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return written_ == bytes.size();
    }

private:
    std::filesystem::path book_;
    int fd_ = -1;
    std::size_t written_ = 0;
};

// Run by the test below in a process of its own: downloads the book and
// writes each entry's names, numbers and flags as one line.
using WABAutomationChild = WABAutomation;
TEST_F(WABAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of UploadOfNewChangedAndDeletedEntries";
    useBook(std::getenv(kReadBackBook));
    connectOpened();
    ASSERT_EQ(kDone, download());
    const auto lines = entryLines({"Last Name", "First Name", "Business Number Intl", "Mobile Number Ip", "VIP",
                                   "Distributors", "Anniversary Date"},
                                  NoValue::AsStored, LineOrder::Sorted);
    std::ofstream(output, std::ios::binary) << lines;
}

TEST_F(WABAutomation, TheProviderAndItsStates) {
    ASSERT_EQ(ProviderClosed, connect());
    Bstr name, uid, type;
    provider_->get_name(name.put());
    provider_->get_UID(uid.put());
    provider_->get_DeviceType(type.put());
    EXPECT_EQ(u"WAB", name.wide());
    EXPECT_EQ("758B92BA-7247-425b-BCCE-5447E0F5D041", uid.utf8());
    EXPECT_EQ("DeviceWAB", type.utf8());
    EXPECT_EQ((Result{CommandFailed, 1313}), download());
    EXPECT_EQ((Result{CommandFailed, 1313}), upload());
    ASSERT_EQ(kDone, open());
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    EXPECT_EQ(26, count);
    // No file yet: an empty book, made by the first save.
    EXPECT_EQ(kDone, download());
    EXPECT_TRUE(entryIds().empty());
}

TEST_F(WABAutomation, NotAvailableWhenTheFileCannotBeRead) {
    const auto folder = testsupport::freshDir("book-is-a-folder");
    useBook(folder);  // a folder where the file should be
    ASSERT_EQ(ProviderNotAvail, connect());
    EXPECT_EQ((Result{CommandFailed, 1312}), open());
}

TEST_F(WABAutomation, UploadOfNewChangedAndDeletedEntries) {
    useBook(testsupport::freshDir("book") / "addressbook.vcf");
    writeBytes(book_, kGroup + kAnna + kBert + kCarl);
    connectOpened();
    ComPtr<IABDownload> command;
    ASSERT_EQ(S_OK, provider_->Download(command.put()));
    Connection progress(command.get(), DIID__IABDownloadEvents);
    EXPECT_EQ(kDone, runCommand(command));
    EXPECT_EQ(3, progress.sink().count(Event_Progress));
    EXPECT_EQ((std::vector<LONG>{3, 3}), progress.sink().events.at(2).second);
    ASSERT_EQ((std::vector<std::string>{"Alt|Anna", "Berg|Bert", "Cole|Carl"}), names());

    LONG anna = 0, bert = 0, carl = 0;
    for (LONG id : entryIds()) {
        const auto last = property(id, "Last Name");
        (last == u"Alt" ? anna : last == u"Berg" ? bert : carl) = id;
    }
    EXPECT_EQ(u"true", property(anna, "VIP"));
    EXPECT_EQ(u"Golf", property(anna, "Distributors"));
    setProperty(anna, "Last Name", u"Neu");
    setProperty(anna, "Business Number Intl", u"0711 2");
    setProperty(bert, "Mobile Number Intl", u"0171");
    ASSERT_EQ(S_OK, entries()->Remove(carl));
    add({{"Last Name", u"Dorn"}, {"First Name", u"Dora"}, {"Mobile Number Ip", u"10.0.0.1"},
         {"Anniversary Date", u"7.3.2004"}});
    // The book is replaced once for the whole upload, not once per contact.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_LE(0, inotify_add_watch(watch, book_.parent_path().c_str(), IN_MOVED_TO));
    ASSERT_EQ(kDone, upload());
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(watch, buffer, sizeof buffer);
    close(watch);
    ASSERT_GT(got, 0);
    EXPECT_EQ(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer)->len, static_cast<std::size_t>(got));

    const std::string file = readBytes(book_);
    // The group card comes first, byte for byte; Carl is gone.
    EXPECT_EQ(0u, file.find(kGroup));
    EXPECT_EQ(std::string::npos, file.find("Carl"));
    // Anna keeps her photo, home address and unknown property.
    EXPECT_NE(std::string::npos, file.find("N:Neu;Anna;;;\r\nTEL;TYPE=WORK,VOICE:0711 2\r\n"
                                           "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\n"
                                           "ADR;TYPE=HOME:;;Elm 5;Home;;9;\r\nX-SHOE-SIZE:38\r\n"));
    EXPECT_NE(std::string::npos, file.find("FN:Anna Neu\r\n"));
    // Bert stays a 2.1 card with his own line breaks and gets a UID, now
    // that his bytes changed.
    EXPECT_NE(std::string::npos,
              file.find("BEGIN:VCARD\nVERSION:2.1\nN:Berg;Bert\nTEL;CELL:0171\nFN:Bert Berg\nUID:"));
    EXPECT_NE(std::string::npos, file.find("VERSION:3.0\r\nUID:"));
    EXPECT_NE(std::string::npos, file.find("TEL;TYPE=CELL:ip:10.0.0.1\r\n"));
    EXPECT_NE(std::string::npos, file.find("X-ANNIVERSARY:2004-03-07\r\n"));

    // A second upload of the same entries writes nothing new.
    ASSERT_EQ(kDone, upload());
    EXPECT_EQ(file, readBytes(book_));

    const auto output = testsupport::freshDir("read-back") / "out.txt";
    EXPECT_EQ(0, runChild("WABAutomationChild.ReadBack",
                          {{kReadBackOutput, output.string()}, {kReadBackBook, book_.string()}}));
    EXPECT_EQ("Berg|Bert||||||\n"
              "Dorn|Dora||10.0.0.1|||7.3.2004|\n"
              "Neu|Anna|0711 2||true|Golf||\n",
              readBytes(output));
}

TEST_F(WABAutomation, AFailedSaveLosesNoEdit) {
    const auto folder = testsupport::freshDir("writable") / "book";
    std::filesystem::create_directories(folder);
    useBook(folder / "addressbook.vcf");
    writeBytes(book_, kAnna + kCarl);
    connectOpened();
    ASSERT_EQ(kDone, download());
    const LONG anna = entryIds().front();
    setProperty(anna, "First Name", u"Anne");
    add({{"Last Name", u"Ernst"}});
    {
        // The book can be read, but the new file cannot be written.
        FileSizeLimit limit(64);
        EXPECT_EQ((Result{CommandFailed, 1310}), upload());
    }
    EXPECT_EQ(kAnna + kCarl, readBytes(book_));
    // Nor when the folder cannot take a file at all: a file stands in its way.
    const auto moved = folder.parent_path() / "moved";
    std::filesystem::rename(folder, moved);
    writeBytes(folder, "in the way");
    EXPECT_EQ((Result{CommandFailed, 1310}), upload());
    std::filesystem::remove(folder);
    std::filesystem::rename(moved, folder);
    EXPECT_EQ(kAnna + kCarl, readBytes(book_));
    // The edits are still there, still to be written.
    ASSERT_EQ(kDone, upload());
    ASSERT_EQ(kDone, download());
    EXPECT_EQ((std::vector<std::string>{"Alt|Anne", "Cole|Carl", "Ernst|"}), names());
}

TEST_F(WABAutomation, ABookThatCannotBeReadCompletelyIsKeptAsItIs) {
    useBook(testsupport::freshDir("broken") / "addressbook.vcf");
    const std::string broken = kAnna + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off\r\n";
    writeBytes(book_, broken);
    connectOpened();
    EXPECT_EQ((Result{CommandFailed, 1311}), download());
    add({{"Last Name", u"Gast"}});
    EXPECT_EQ((Result{CommandFailed, 1310}), upload());
    EXPECT_EQ(broken, readBytes(book_));
}

TEST_F(WABAutomation, AnEditByAnotherProgramRaisesOneNoticeTheOwnUploadNone) {
    useBook(testsupport::freshDir("watched") / "addressbook.vcf");
    writeBytes(book_, kAnna);
    connectOpened();
    ASSERT_EQ(kDone, download());
    Connection events(provider_.get(), DIID__IABProviderEvents);
    setProperty(entryIds().front(), "First Name", u"Anja");
    add({{"Last Name", u"Fink"}});
    ASSERT_EQ(kDone, upload());
    pumpFor(800);
    EXPECT_EQ(0, events.sink().count(Event_EntriesChanged));

    // Another program rewrites the file in several steps.
    std::string file = readBytes(book_);
    writeBytes(book_, file + kCarl);
    writeBytes(book_, file + kCarl + kBert);
    ASSERT_TRUE(pumpUntil([&] { return events.sink().count(Event_EntriesChanged) > 0; }));
    pumpFor(800);
    EXPECT_EQ(1, events.sink().count(Event_EntriesChanged));
    EXPECT_EQ((std::vector<LONG>{EntryChanged, 0}), events.sink().events.front().second);
}

TEST_F(WABAutomation, ACancelledDownloadThenAnUploadCreatesNoContact) {
    useBook(testsupport::freshDir("big") / "addressbook.vcf");
    std::string many;
    for (int i = 0; i < 3000; ++i) {
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" + std::to_string(i) + "\r\nFN:P " + std::to_string(i) +
                "\r\nN:P" + std::to_string(i) + ";;;;\r\nEND:VCARD\r\n";
    }
    writeBytes(book_, many);
    connectOpened();
    ComPtr<IABDownload> command;
    ASSERT_EQ(S_OK, provider_->Download(command.put()));
    Connection progress(command.get(), DIID__IABDownloadEvents);
    // A cancel returns once the command is cancelled, which takes the
    // download reading on; so it is asked on a thread of its own.
    HRESULT cancelled = E_FAIL;
    std::atomic<bool> cancelReturned{false};
    std::atomic<pid_t> cancellerId{0};
    std::jthread canceller;
    // The download holds in its read of the book until the cancel landed.
    BookPipe pipe(book_);
    ABCommandResult result = CommandReady;
    ASSERT_EQ(S_OK, command->Start(0, &result));
    ASSERT_TRUE(pumpUntil([&] { return pipe.readerWaits(); }, 20000)) << "the download did not open the book";
    canceller = std::jthread([&] {
        cancellerId = testsupport::currentThreadId();
        cancelled = command->Cancel();
        cancelReturned = true;
    });
    // The command shows it is being cancelled before the cancel tells its
    // work; the cancel waits for the command's end only once it told it.
    ASSERT_TRUE(pumpUntil(
        [&] {
            command->get_Status(&result);
            return result == CommandCanceling && testsupport::threadState(cancellerId) == 'S';
        },
        20000))
        << "the cancel did not reach the download; its status is " << result;
    ASSERT_TRUE(pumpUntil([&] { return pipe.feed(many); }, 20000)) << "the download did not read the book";
    ASSERT_TRUE(pumpUntil([&] { return progress.sink().count(Event_Finished) > 0; }));
    ASSERT_TRUE(pumpUntil([&] { return cancelReturned.load(); }, 20000)) << "the cancel did not return";
    EXPECT_EQ(S_OK, cancelled);
    command->get_Status(&result);
    ASSERT_EQ(CommandCanceled, result);
    const auto kept = entryIds();
    EXPECT_LT(kept.size(), 3000u);
    // The book is a file again for the upload, with the bytes the download was fed.
    writeBytes(book_.parent_path() / "again.vcf", many);
    std::filesystem::rename(book_.parent_path() / "again.vcf", book_);
    ASSERT_EQ(kDone, upload());
    EXPECT_EQ(many, readBytes(book_));
}

// A book merged from two exports holds two cards of one UID, and a card
// exported twice without one: each card is an entry of its own, and a
// change or a delete touches only its own card.
TEST_F(WABAutomation, CardsOfOneUidOrOfTheSameBytesAreEntriesOfTheirOwn) {
    useBook(testsupport::freshDir("merged") / "addressbook.vcf");
    const std::string first = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nFN:Ann Ash\r\nN:Ash;Ann;;;\r\nEND:VCARD\r\n";
    const std::string second = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nFN:Bo Birch\r\nN:Birch;Bo;;;\r\nEND:VCARD\r\n";
    const std::string twin = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Cole\r\nN:Cole;Cy;;;\r\nEND:VCARD\r\n";
    writeBytes(book_, first + second + twin + twin);
    connectOpened();
    ASSERT_EQ(kDone, download());
    const auto ids = entryIds();
    ASSERT_EQ(4u, ids.size());
    EXPECT_EQ((std::vector<std::string>{"Ash|Ann", "Birch|Bo", "Cole|Cy", "Cole|Cy"}), names());
    setProperty(ids[0], "First Name", u"Anne");
    ASSERT_EQ(S_OK, entries()->Remove(ids[1]));
    setProperty(ids[3], "Mobile Number Intl", u"0170 4");
    ASSERT_EQ(kDone, upload());

    const std::string file = readBytes(book_);
    EXPECT_NE(std::string::npos, file.find("N:Ash;Anne;;;")) << file;
    EXPECT_EQ(std::string::npos, file.find("Birch")) << file;
    // The first twin stays byte for byte; the second got the number.
    EXPECT_NE(std::string::npos, file.find(twin)) << file;
    EXPECT_NE(std::string::npos, file.find("0170 4")) << file;
    ASSERT_EQ(kDone, download());
    EXPECT_EQ("Ash|Anne||\nCole|Cy|0170 4|\nCole|Cy||\n",
              entryLines({"Last Name", "First Name", "Mobile Number Intl"}, NoValue::AsStored, LineOrder::Sorted));

    // The cards of one UID are told apart again in a later upload.
    for (LONG id : entryIds()) {
        if (property(id, "Mobile Number Intl") == u"0170 4") setProperty(id, "Job Title", u"Chef");
    }
    ASSERT_EQ(kDone, upload());
    ASSERT_EQ(kDone, download());
    EXPECT_EQ("Ash|Anne|||\nCole|Cy|0170 4|Chef|\nCole|Cy|||\n",
              entryLines({"Last Name", "First Name", "Mobile Number Intl", "Job Title"}, NoValue::AsStored,
                         LineOrder::Sorted));
}

// Another program removed one of two changed contacts before the upload:
// the upload fails, the other contact is written, and the edit of the lost
// one stays to be seen.
TEST_F(WABAutomation, AContactRemovedMeanwhileFailsTheUploadAndKeepsItsEdit) {
    useBook(testsupport::freshDir("removed") / "addressbook.vcf");
    writeBytes(book_, kAnna + kCarl);
    connectOpened();
    ASSERT_EQ(kDone, download());
    LONG anna = 0, carl = 0;
    for (LONG id : entryIds()) (property(id, "Last Name") == u"Alt" ? anna : carl) = id;
    setProperty(anna, "First Name", u"Anja");
    setProperty(carl, "First Name", u"Carlo");
    writeBytes(book_, kAnna);
    EXPECT_EQ((Result{CommandFailed, 1310}), upload());
    EXPECT_NE(std::string::npos, readBytes(book_).find("N:Alt;Anja;;;"));
    // Still there and still to be written: the next upload fails again.
    EXPECT_EQ(u"Carlo", property(carl, "First Name"));
    EXPECT_EQ((Result{CommandFailed, 1310}), upload());
}

// The name shown stays as the card has it when only a number changes; it
// follows the names when they change.
TEST_F(WABAutomation, TheShownNameChangesOnlyWithTheNames) {
    useBook(testsupport::freshDir("shown") / "addressbook.vcf");
    const std::string doctor = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:d\r\nFN:Dr. J\u00fcrgen Wei\u00df-Gro\u00df\r\n"
                               "N:Wei\u00df-Gro\u00df;J\u00fcrgen;;Dr.;\r\nTEL;TYPE=CELL:0170 1\r\nEND:VCARD\r\n";
    writeBytes(book_, doctor);
    connectOpened();
    ASSERT_EQ(kDone, download());
    const LONG id = entryIds().front();
    setProperty(id, "Mobile Number Intl", u"0170 2");
    ASSERT_EQ(kDone, upload());
    std::string file = readBytes(book_);
    EXPECT_NE(std::string::npos, file.find("FN:Dr. J\u00fcrgen Wei\u00df-Gro\u00df\r\n")) << file;
    EXPECT_NE(std::string::npos, file.find("TEL;TYPE=CELL:0170 2\r\n")) << file;
    setProperty(id, "Last Name", u"Wei\u00df");
    ASSERT_EQ(kDone, upload());
    file = readBytes(book_);
    EXPECT_NE(std::string::npos, file.find("FN:J\u00fcrgen Wei\u00df\r\n")) << file;
}

// Clearing a field removes every property that would be read as it, and
// nothing else of the card.
TEST_F(WABAutomation, AClearedFieldReadsBackEmpty) {
    useBook(testsupport::freshDir("cleared") / "addressbook.vcf");
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:k\r\nFN:Kim Kurz\r\nN:Kurz;Kim;;;\r\n";
    const std::string keep = "TEL;TYPE=HOME:0711 5\r\nEMAIL:kim@example.org\r\n";
    writeBytes(book_, head + "TEL;TYPE=CELL:0170 1\r\nTEL;TYPE=WORK:0711 1\r\n" + keep +
                          "TEL;TYPE=CELL:0170 2\r\nTEL;TYPE=WORK:\r\nTEL;TYPE=WORK:0711 2\r\n"
                          "X-ANNIVERSARY:2001-02-03\r\nX-ANNIVERSARY:2002-03-04\r\nEND:VCARD\r\n");
    connectOpened();
    ASSERT_EQ(kDone, download());
    const LONG id = entryIds().front();
    for (const char* name : {"Mobile Number Intl", "Business Number Intl"}) setProperty(id, name, u"");
    ASSERT_EQ(kDone, upload());
    EXPECT_EQ(head + keep + "X-ANNIVERSARY:2001-02-03\r\nX-ANNIVERSARY:2002-03-04\r\nEND:VCARD\r\n",
              readBytes(book_));
    ASSERT_EQ(kDone, download());
    EXPECT_EQ("||0711 5|\n", entryLines({"Mobile Number Intl", "Business Number Intl", "Private Number Intl"},
                                         NoValue::AsStored));
}

}  // namespace
