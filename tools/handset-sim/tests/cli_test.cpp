// The program's options: every value is checked before a handset starts,
// and the handset answers only on the loopback address unless told.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/Sandbox.h"

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string errors;
};

// Runs handset-sim with the arguments, its error output kept in a file;
// the prefix (a program on PATH) runs it.
Outcome handsetSim(const std::vector<std::string>& arguments, const std::vector<std::string>& prefix = {}) {
    const auto errors = testsupport::freshDir("cli") / "stderr.txt";
    std::vector<std::string> args = prefix;
    args.push_back(NV_HANDSET_SIM);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Outcome run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // A program that took the values runs its handsets until stopped:
        // given ten seconds to refuse them, it is then stopped (exit -1).
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 1000 && ended == 0; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0) ::usleep(10000);
        }
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errors);
    run.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

TEST(HandsetSimOptions, BadValuesAreRefusedWithWhatIsWrong) {
    const auto book = testsupport::freshDir("cli-book") / "book.txt";
    std::ofstream(book) << "kept as it is";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--port", "99999"}, "--port: 99999 is not between 1 and 65535"},
        {{"--port", "51x"}, "--port: not a number: 51x"},
        {{"--service-port", "-1"}, "--service-port: -1 is not between 0 and 65535"},
        {{"--capacity", "-5"}, "--capacity: -5 is not between 0 and 65535"},
        {{"--refuse-task", "7"}, "--refuse-task: 7 is not between 1 and 3"},
        {{"--segment", "0"}, "--segment: 0 is not between 1 and 65535"},
        {{"--mac", "nonsense"}, "--mac: not a MAC address"},
        {{"--ip", "300.1.1.1"}, "--ip: not an IPv4 address: 300.1.1.1"},
        {{"--bind", "localhost"}, "--bind: not an IPv4 address: localhost"},
        {{"--group", "x"}, "--group: not an IPv4 address: x"},
        {{"--phonebook", "/no/such/folder/book.txt"}, "--phonebook: no such folder: /no/such/folder"},
        {{"--phonebook", book.string(), "--capacity", "-1"}, "--capacity: -1 is not between"},
        {{"--port"}, "--port needs a value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = handsetSim(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    std::ifstream in(book);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "kept as it is");
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Without --bind the handset is reachable from this machine only: its
// discovery socket is bound to 127.0.0.1 and it joins no multicast group.
// It runs in a network namespace of the test's own, so that a fault here
// sends nothing on the machine's real interfaces.
TEST(HandsetSimOptions, WithoutABindAddressItAnswersOnTheLoopbackAddressOnly) {
    const auto dir = testsupport::freshDir("cli-default-bind");
    const auto output = dir / "stdout.txt";
    const std::string program = NV_HANDSET_SIM;
    std::vector<std::string> args{"unshare", "--net", "--map-root-user", "sh", "-c",
                                  "ip link set lo up || exit 77; exec \"$0\" --port 5100", program};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The program says it listens once its sockets are set up.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && readText(output).find("listening on") == std::string::npos; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        ::usleep(10000);
    }
    const std::filesystem::path proc = "/proc/" + std::to_string(pid) + "/net";
    const std::string udp = ended ? "" : readText(proc / "udp");
    const std::string igmp = ended ? "" : readText(proc / "igmp");
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (ended) {
        const std::string errors = readText(dir / "stderr.txt");
        if ((WIFEXITED(status) && WEXITSTATUS(status) == 77) || errors.rfind("unshare: ", 0) == 0)
            GTEST_SKIP() << "no network namespace of the test's own (unshare --net --map-root-user, ip link): "
                         << errors;
        FAIL() << "handset-sim ended before it listened: " << errors;
    }
    EXPECT_NE(readText(output).find("listening on 127.0.0.1\n"), std::string::npos) << readText(output);
    // Port 5100 is 13EC; 127.0.0.1 is 0100007F as the kernel shows it.
    EXPECT_NE(udp.find(" 0100007F:13EC "), std::string::npos) << udp;
    EXPECT_EQ(udp.find(" 00000000:13EC "), std::string::npos) << "bound to every address:\n" << udp;
    // 239.51.51.51, the default discovery group, is 333333EF.
    EXPECT_EQ(igmp.find("333333EF"), std::string::npos) << "joined the discovery group:\n" << igmp;
}

// A phone book this user may not read stops the program with the reason,
// and the file stays as it was.
TEST(HandsetSimOptions, APhoneBookItCannotReadIsRefusedWithTheReasonAndKept) {
    const auto book = testsupport::freshDir("cli-locked") / "book.txt";
    std::ofstream(book) << "Index\tFirstName\n1\tAnna\n";
    std::filesystem::permissions(book, std::filesystem::perms::owner_write);
    std::vector<std::string> args{"--phonebook", book.string(), "--port", "1", "--silent"};
    // Root reads every file: the program then runs as nobody, who may pass
    // through the test's folders.
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::filesystem::permissions(testsupport::sandboxDir(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    const Outcome run = handsetSim(args, prefix);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("cannot read the phone book " + book.string() + ": Permission denied"), std::string::npos)
        << run.errors;
    std::filesystem::permissions(book, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream in(book);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "Index\tFirstName\n1\tAnna\n");
}

}  // namespace
