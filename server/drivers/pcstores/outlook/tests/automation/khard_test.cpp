// The contacts folder with a real contact program beside it: khard lists
// and shows what the store wrote, and the store reads what khard added.
// khard runs with a home and XDG folders of its own, so that it reads no
// configuration but the test's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>

#include "StoreAutomation.h"
#include "testsupport/Sandbox.h"

// The store and khard work on one folder in turn: the store uploads contacts, khard is run as a
// child process to list, show or add some, and the store downloads again to see what khard added.
// The fixture writes khard's configuration and the store's setting with the same path, which is
// what joins the two. The helper returns after khard has ended, so the two do not write at the
// same time.
extern char** environ;

using namespace storetest;

namespace {

constexpr const char* kKhard = "/usr/bin/khard";

class KhardInterop : public StoreAutomation {
protected:
    KhardInterop() : StoreAutomation("DeviceOutlook") {}

    void SetUp() override {
        StoreAutomation::SetUp();
        // The skip leaves SetUp here, and the test body does not run, so a machine without khard
        // reports a skip and not a failure.
        if (!std::filesystem::exists(kKhard)) GTEST_SKIP() << "khard is missing: scripts/deps installs it";
        home_ = testsupport::freshDir("khard-home");
        folder_ = testsupport::freshDir("khard-contacts");
        std::filesystem::create_directories(home_ / "config" / "khard");
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before khard first reads it. With /bin/false as editor, a command that wanted
        // to open one would end at once instead of waiting for a person.
        std::ofstream(home_ / "config" / "khard" / "khard.conf")
            << "[addressbooks]\n[[pc]]\npath = " << folder_.string()
            << "\n[general]\neditor = /bin/false\nmerge_editor = /bin/false\n";
        setStoreSetting("ContactsFolder", folder_.string());
    }

    // khard's exit status and what it printed.
    std::pair<int, std::string> khard(const std::vector<std::string>& args) {
        const auto output = home_ / "output.txt";
        std::vector<std::string> env = {"HOME=" + home_.string(),
                                        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                        "XDG_DATA_HOME=" + (home_ / "data").string(),
                                        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                        "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        std::vector<std::string> argv = {kKhard};
        argv.insert(argv.end(), args.begin(), args.end());
        // These arrays point into the strings of argv and env, so neither vector may change from
        // here until the spawn. Both need the closing null pointer.
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the order they are added. Output has to go to the file before
        // descriptor 2 is made a copy of it, or the error text would miss the file. Input comes
        // from /dev/null, so a question from khard meets the end of input and cannot hang the
        // test.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, kKhard, &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return {-1, "cannot start khard"};
        int status = 0;
        // Waiting comes before reading, so the file holds the whole output.
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(output)};
    }

    std::filesystem::path home_;
    std::filesystem::path folder_;
};

TEST_F(KhardInterop, KhardReadsWhatTheStoreWroteAndTheStoreReadsWhatKhardAdded) {
    ASSERT_EQ(ProviderClosed, connect());
    ASSERT_EQ(kDone, open());
    ASSERT_EQ(kDone, download());
    // The semicolon in the company and the line break in the comment both have a meaning of their
    // own in vCard, so they show whether the store escapes them in a way khard understands.
    add({{"Last Name", u"M\u00fcller"}, {"First Name", u"Anna"}, {"Mobile Number Intl", u"+49 170 1"},
         {"Business Number Intl", u"+49 711 2"}, {"E-Mail", u"anna@example.org"}, {"Company", u"ACME; Ltd"},
         {"Comment", u"line one\nline two"}});
    add({{"Last Name", u"Berg"}, {"First Name", u"Bert"}, {"Private Number Intl", u"0711 3"}});
    ASSERT_EQ(kDone, upload());

    const auto [listed, list] = khard({"list"});
    EXPECT_EQ(0, listed) << list;
    EXPECT_NE(std::string::npos, list.find("Anna M\u00fcller")) << list;
    EXPECT_NE(std::string::npos, list.find("Bert Berg")) << list;
    const auto [shown, show] = khard({"show", "M\u00fcller"});
    EXPECT_EQ(0, shown) << show;
    for (const char* text : {"+49 170 1", "+49 711 2", "anna@example.org", "ACME; Ltd", "line one"}) {
        EXPECT_NE(std::string::npos, show.find(text)) << text << " in " << show;
    }

    std::ofstream(home_ / "new.yaml") << "First name : Kai\nLast name : Klein\nPhone :\n    cell : 0151 9\n"
                                      << "Email :\n    work : kai@example.org\n";
    // "pc" is the address book named in khard.conf, whose path is the store's folder, so the new
    // card lands where the next download looks.
    const auto [added, addOutput] = khard({"new", "-a", "pc", "-i", (home_ / "new.yaml").string()});
    ASSERT_EQ(0, added) << addOutput;
    ASSERT_EQ(kDone, download());
    EXPECT_EQ((std::vector<std::string>{"Berg|Bert", "Klein|Kai", "M\u00fcller|Anna"}), names());
    for (LONG id : entryIds()) {
        if (property(id, "Last Name") != u"Klein") continue;
        EXPECT_EQ(u"0151 9", property(id, "Mobile Number Intl"));
        // khard filed the address under "work", and the store has to offer it as its E-Mail field.
        EXPECT_EQ(u"kai@example.org", property(id, "E-Mail"));
    }
}

// Every card of the corpus, one file each, changed, added to and deleted
// from by the store: khard lists and shows each contact left.
TEST_F(KhardInterop, KhardListsAndShowsEveryCardOfTheCorpusAfterTheStoreChangedIt) {
    // One card a file, as khard keeps them, and one card per UID, as khard
    // shows only one of those that share it.
    int files = 0;
    std::set<std::string> uids;
    for (const auto& item : std::filesystem::directory_iterator(NV_STORE_CARDS)) {
        const std::string bytes = readBytes(item.path());
        // A card runs from one BEGIN:VCARD to the next. For the last one next is npos, so substr
        // takes the rest of the text, and the loop then ends.
        for (std::size_t begin = bytes.find("BEGIN:VCARD"); begin != std::string::npos;) {
            const std::size_t next = bytes.find("BEGIN:VCARD", begin + 1);
            const std::string one = bytes.substr(begin, next - begin);
            const std::size_t uid = one.find("\nUID:");
            // A card without a UID is kept as it is. Otherwise the whole UID line is the key, and
            // insert reports false for one already seen: of two cards with UID:7 the second is
            // dropped. The file number grows only with a kept card, so the names run 0.vcf, 1.vcf
            // and on without gaps.
            if (uid == std::string::npos || uids.insert(one.substr(uid, one.find('\n', uid + 1) - uid)).second) {
                writeBytes(folder_ / (std::to_string(files++) + ".vcf"), one);
            }
            begin = next;
        }
    }
    ASSERT_EQ(ProviderClosed, connect());
    ASSERT_EQ(kDone, open());
    ASSERT_EQ(kDone, download());
    std::vector<std::string> kept;
    const auto ids = entryIds();
    ASSERT_FALSE(ids.empty());
    for (LONG id : ids) {
        // The last digit comes from the id, 12 giving +49 170 2, so that neighbouring contacts get
        // different numbers.
        setProperty(id, "Mobile Number Intl", u"+49 170 " + std::u16string(1, static_cast<char16_t>(u'0' + id % 10)));
        setProperty(id, "Comment", u"changed by the store");
    }
    // The last contact goes; the others stay with their new numbers.
    ASSERT_EQ(S_OK, entries()->Remove(ids.back()));
    add({{"Last Name", u"Neumann"}, {"First Name", u"Nina"}, {"Private Number Intl", u"+49 89 7"}});
    ASSERT_EQ(kDone, upload());
    // Reading afresh makes the entries below reflect the files, which are what khard sees too.
    ASSERT_EQ(kDone, download());

    const auto [listed, list] = khard({"list"});
    ASSERT_EQ(0, listed) << list;
    for (LONG id : entryIds()) {
        const std::string first = Bstr(std::u16string_view(property(id, "First Name"))).utf8();
        const std::string last = Bstr(std::u16string_view(property(id, "Last Name"))).utf8();
        // An empty name is found at once, so a card without a first name passes this check.
        EXPECT_NE(std::string::npos, list.find(first)) << first << " " << last << " in " << list;
        EXPECT_NE(std::string::npos, list.find(last)) << first << " " << last << " in " << list;
        const auto [shown, show] = khard({"show", last});
        EXPECT_EQ(0, shown) << last << ": " << show;
        // khard is asked by last name, and its answer has to hold the number this entry was given.
        EXPECT_NE(std::string::npos, show.find(Bstr(std::u16string_view(property(id, "Mobile Number Intl"))).utf8()))
            << show;
    }
}

}  // namespace
