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

// Runs handset-sim with the arguments, its error output kept in a file.
Outcome handsetSim(const std::vector<std::string>& arguments) {
    const auto errors = testsupport::freshDir("cli") / "stderr.txt";
    std::vector<std::string> args{NV_HANDSET_SIM};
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
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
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

}  // namespace
