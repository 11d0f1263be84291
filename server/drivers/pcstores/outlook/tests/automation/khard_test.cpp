// The contacts folder with a real contact program beside it: khard lists
// and shows what the store wrote, and the store reads what khard added.
// khard runs with a home and XDG folders of its own, so that it reads no
// configuration but the test's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "StoreAutomation.h"
#include "testsupport/Sandbox.h"

extern char** environ;

using namespace storetest;

namespace {

constexpr const char* kKhard = "/usr/bin/khard";

class KhardInterop : public StoreAutomation {
protected:
    KhardInterop() : StoreAutomation("DeviceOutlook") {}

    void SetUp() override {
        StoreAutomation::SetUp();
        ASSERT_TRUE(std::filesystem::exists(kKhard)) << "khard is installed by scripts/deps";
        home_ = testsupport::freshDir("khard-home");
        folder_ = testsupport::freshDir("khard-contacts");
        std::filesystem::create_directories(home_ / "config" / "khard");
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
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, kKhard, &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return {-1, "cannot start khard"};
        int status = 0;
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
    const auto [added, addOutput] = khard({"new", "-a", "pc", "-i", (home_ / "new.yaml").string()});
    ASSERT_EQ(0, added) << addOutput;
    ASSERT_EQ(kDone, download());
    EXPECT_EQ((std::vector<std::string>{"Berg|Bert", "Klein|Kai", "M\u00fcller|Anna"}), names());
    for (LONG id : entryIds()) {
        if (property(id, "Last Name") != u"Klein") continue;
        EXPECT_EQ(u"0151 9", property(id, "Mobile Number Intl"));
        EXPECT_EQ(u"kai@example.org", property(id, "E-Mail"));
    }
}

}  // namespace
