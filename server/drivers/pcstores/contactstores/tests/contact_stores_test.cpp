// The contact stores of the platform layer on real files: atomic saves that
// survive a killed process, a book not read completely that is never
// rewritten, and change notices of other programs only.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contactstores/contact_stores.h"
#include "testsupport/Sandbox.h"

using namespace pcstores;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps each carriage return, so the comparisons are byte for byte. A file that cannot
// be opened reads as empty.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Makes valid vCards that differ only in the UID and the letter. Two books of the same number of
// cards have the same size, so a mix of both shows only when the contents are compared.
std::string book(char letter, int cards) {
    std::string bytes;
    for (int i = 0; i < cards; ++i) {
        bytes += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + std::to_string(i) + "\r\nFN:" + std::string(40, letter) +
                 "\r\nN:" + letter + ";;;;\r\nEND:VCARD\r\n";
    }
    return bytes;
}

// Looks every 10 ms, at most 500 times, which gives a slow machine about five seconds, and returns
// as soon as the condition holds.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(ContactStores, AProcessKilledDuringASaveLeavesTheOldFileOrTheNew) {
    const auto folder = testsupport::freshDir("killed");
    const auto path = folder / "addressbook.vcf";
    // 20000 cards come to about 2 MB, so a save takes long enough for the kill to land in the
    // middle of one.
    const std::string a = book('a', 20000);
    const std::string b = book('b', 20000);
    {
        std::ofstream(path, std::ios::binary) << a;
    }
    // The fixed seed gives the same series of delays in each run.
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two versions in turn until it is killed.
            OwnWrites own;
            // The loop has no end of its own. A save that throws leaves through _exit, so that the
            // child never returns into the test framework it was forked with.
            for (int i = 0;; ++i) {
                try {
                    replaceFile(path, i % 2 ? a : b, own);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        // The remainder is 0 to 39999, so the child lives between 1000 and 40999 microseconds, and
        // the kill meets a different point of the save each round.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000 + 1000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // True only if the signal ended the child. A child that left with code 3 because a save
        // threw fails here.
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string now = readBytes(path);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        // Both versions hold 20000 cards, and twice that is 40000.
        EXPECT_EQ(40000u, vcard::parse(now).cards.size() * 2);
    }
    // What a killed save leaves beside the file is only its temporary file.
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        // A search backwards from position 0 can match only at the start, so this asks whether the
        // name begins with the prefix.
        EXPECT_TRUE(name == "addressbook.vcf" || name.rfind(".addressbook.vcf.", 0) == 0) << name;
    }
}

TEST(ContactStores, ABookNotReadCompletelyIsNeverRewritten) {
    const auto path = testsupport::freshDir("incomplete") / "addressbook.vcf";
    // The card has no END line, so the parser reaches the end of the file inside it.
    const std::string broken = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off\r\n";
    std::ofstream(path, std::ios::binary) << broken;
    AddressBookFile file(path);
    EXPECT_THROW(file.load(), vcard::FormatError);
    // Saving even an empty document must be refused now, as it would wipe out the contacts that
    // could not be read. The bytes are compared below to show that the refusal came before any
    // write.
    EXPECT_THROW(file.save(vcard::Document{}), ContactStoreError);
    EXPECT_EQ(broken, readBytes(path));
}

// Read card by card, the cards before the break are handed over all the
// same; the book stays unwritable until a reading gets to its end.
TEST(ContactStores, ABookReadCardByCardThatBreaksOffIsNeverRewritten) {
    const auto path = testsupport::freshDir("incomplete-each") / "addressbook.vcf";
    const std::string whole = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Whole\r\nEND:VCARD\r\n";
    const std::string broken = whole + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off\r\n";
    std::ofstream(path, std::ios::binary) << broken;
    AddressBookFile file(path);
    std::vector<std::string> seen;
    // Each card that reaches this must have an FN, as the result of find is used unchecked.
    const auto each = [&](vcard::Card& card) { seen.push_back(card.find("FN")->text()); };
    EXPECT_THROW(file.loadEach(each), vcard::FormatError);
    EXPECT_EQ(std::vector<std::string>{"Whole"}, seen);
    EXPECT_THROW(file.save(vcard::Document{}), ContactStoreError);
    EXPECT_EQ(broken, readBytes(path));

    // Once the file is whole again, a reading that gets to its end lifts the block on the same
    // object, and the save after it goes through.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
    seen.clear();
    file.loadEach(each);
    EXPECT_EQ(std::vector<std::string>{"Whole"}, seen);
    file.save(whole + whole);
    EXPECT_EQ(whole + whole, readBytes(path));
}

TEST(ContactStores, ASaveKeepsTheFileMode) {
    const auto path = testsupport::freshDir("mode") / "addressbook.vcf";
    std::ofstream(path, std::ios::binary) << book('a', 1);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    AddressBookFile file(path);
    // Loading first matters, since a book counts as writable only by how its reading ended.
    file.save(file.load());
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(path).permissions());
}

// The umask of the test, restored however it ends.
class Umask {
public:
    // umask sets the new mask and returns the previous one, which is kept for the destructor. The
    // mask belongs to the whole process, so it must not leak into other tests.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// New files get what the user's umask leaves of read and write for all,
// whichever way they are written; an existing file keeps its mode.
TEST(ContactStores, NewFilesTakeTheUmasksModeAndOldOnesKeepTheirs) {
    namespace fs = std::filesystem;
    const auto folder = testsupport::freshDir("umask");
    for (const mode_t mask : {mode_t{027}, mode_t{077}, mode_t{002}}) {
        Umask umask(mask);
        // Mask 027 gives 0640, 077 gives 0600 and 002 gives 0664.
        const auto expected = static_cast<fs::perms>(0666 & ~mask);
        // The tag is the mask in decimal, so 027 becomes "23". It gives each round its own file
        // names, so that the files really are new.
        const std::string tag = std::to_string(mask);
        AddressBookFile file(folder / ("book" + tag + ".vcf"));
        // The book does not exist yet. Loading it must not throw, and the save after it creates
        // the file.
        file.load();
        file.save(vcard::parse(book('a', 1)));
        EXPECT_EQ(expected, fs::status(file.path()).permissions()) << tag;
        ContactsFolder contacts(folder);
        contacts.write("one" + tag + ".vcf", vcard::parse(book('b', 1)));
        EXPECT_EQ(expected, fs::status(folder / ("one" + tag + ".vcf")).permissions()) << tag;
        EXPECT_TRUE(contacts.writeAll({{"two" + tag + ".vcf", book('c', 1)}}).empty());
        EXPECT_EQ(expected, fs::status(folder / ("two" + tag + ".vcf")).permissions()) << tag;
        // An existing file keeps its own, whatever the umask.
        fs::permissions(folder / ("two" + tag + ".vcf"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(contacts.writeAll({{"two" + tag + ".vcf", book('d', 1)}}).empty());
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
                  fs::status(folder / ("two" + tag + ".vcf")).permissions());
    }
}

// An address book that is a link into a synced folder stays a link, and its
// target gets every save.
TEST(ContactStores, ALinkedBookIsWrittenThroughTheLink) {
    namespace fs = std::filesystem;
    const auto synced = testsupport::freshDir("synced");
    const auto data = testsupport::freshDir("data");
    std::ofstream(synced / "real.vcf", std::ios::binary) << book('a', 1);
    // The target is relative and is resolved from the folder that holds the link, so both test
    // folders must lie side by side.
    fs::create_symlink("../" + synced.filename().string() + "/real.vcf", data / "addressbook.vcf");
    // The second link points at the first, so a save through it has to follow two steps to reach
    // real.vcf.
    fs::create_symlink(data / "addressbook.vcf", data / "again.vcf");
    for (const char* name : {"addressbook.vcf", "again.vcf"}) {
        AddressBookFile file(data / name);
        file.load();
        file.save(vcard::parse(book(name[0], 2)));
        EXPECT_TRUE(fs::is_symlink(data / name)) << name;
        EXPECT_EQ(book(name[0], 2), readBytes(synced / "real.vcf")) << name;
    }
    EXPECT_EQ((std::vector<std::string>{"real.vcf"}), ContactsFolder(synced).names());
}

TEST(ContactStores, TheFolderReportsOtherProgramsOnceAndItselfNever) {
    const auto folder = testsupport::freshDir("contacts");
    ContactsFolder contacts(folder);
    // Atomic, because the callback counts on the watcher's thread while the test reads here.
    std::atomic<int> notices{0};
    contacts.watch([&] { ++notices; });
    vcard::Document document;
    document.cards.push_back(vcard::newCard("one"));
    contacts.write("one.vcf", document);
    contacts.write("two.vcf", document);
    contacts.remove("two.vcf");
    // A notice comes only after a quiet time, so the test waits for a wrong one to have its chance
    // before it expects none.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(0, notices);
    // Another program: a burst of changes, one notice.
    std::ofstream(folder / "three.vcf") << book('c', 1);
    // The store wrote this file itself, but the removal is not its own and so counts as foreign.
    std::filesystem::remove(folder / "one.vcf");
    std::ofstream(folder / "scratch.tmp") << "not a contact";
    ASSERT_TRUE(waitFor([&] { return notices > 0; }));
    // The first notice ends the wait above; this one leaves time for a second, which would mean
    // that the burst was split.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(1, notices);
    contacts.unwatch();
}

TEST(ContactStores, WhereTheStoresLie) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(std::filesystem::path(data) / "Norvane PC-SW" / "addressbook.vcf", addressBookPath());
    EXPECT_EQ(std::filesystem::path(data) / "Norvane PC-SW" / "contacts", contactsFolderPath());
    // Holds only while nothing has created the folder under this data directory before.
    EXPECT_FALSE(contactsFolderInstalled());
    std::filesystem::create_directories(contactsFolderPath());
    EXPECT_TRUE(contactsFolderInstalled());
}

}  // namespace
