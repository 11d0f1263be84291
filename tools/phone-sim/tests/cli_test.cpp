// The program checks its phone book file at start: one it cannot use is
// refused with the reason, and never replaced.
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
    // It also stays -1 when the command could not be started at all.
    int exitCode = -1;  // -1: still running after ten seconds, then stopped
    std::string errors;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the command; one that took its file runs until stopped.
Outcome run(const std::vector<std::string>& args) {
    const auto errors = testsupport::freshDir("phone-sim-cli") / "stderr.txt";
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the spawn call. The list must end
    // with a null pointer, as for exec.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Errors go to a file and not a pipe, so a child that writes a lot cannot block while nobody
    // reads.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Outcome outcome;
    // The p variant searches PATH, which the bare name setpriv needs.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        pid_t ended = 0;
        // With WNOHANG, waitpid gives 0 while the child runs: 1000 rounds of 10 ms make the ten
        // seconds.
        for (int i = 0; i < 1000 && ended == 0; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0) ::usleep(10000);
        }
        // A child still running is killed and then waited for, so that it leaves no zombie; the
        // exit code keeps its -1.
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else {
            // A death by signal is told apart in the way shells do it: signal 11 gives 128 + 11 =
            // 139, so a crash cannot pass for the expected exit code 1.
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.errors = readText(errors);
    return outcome;
}

TEST(PhoneSimOptions, APhoneBookItCannotUseIsRefusedWithTheReasonAndKept) {
    const auto dir = testsupport::freshDir("phone-books");
    std::filesystem::create_directories(dir / "a folder");
    const auto locked = dir / "locked.txt";
    std::ofstream(locked) << "Anna,123\n";
    // Write permission alone replaces all other bits, so opening the file for reading fails with
    // "Permission denied".
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write);
    // Root reads every file: the program then runs as nobody.
    std::vector<std::string> asNobody;
    // For other users the prefix stays empty and the program is started directly, as the
    // permission bits already hold for them.
    if (::geteuid() == 0) asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const struct {
        std::vector<std::string> prefix;
        std::filesystem::path book;
        std::string message;
    } cases[] = {
        {{}, dir / "missing" / "book.txt",
         "cannot make the phone book " + (dir / "missing" / "book.txt").string() + ": there is no folder " +
             (dir / "missing").string()},
        {{}, dir / "a folder", "the phone book " + (dir / "a folder").string() + " is a folder"},
        {asNobody, locked, "cannot read the phone book " + locked.string() + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.prefix;
        args.insert(args.end(), {NV_PHONE_SIM, "--phonebook", c.book.string()});
        const Outcome outcome = run(args);
        // A refusal must end the program by itself with code 1; the next check compares the whole
        // error output, so an extra line fails too.
        EXPECT_EQ(outcome.exitCode, 1) << "-1: it started with the file";
        EXPECT_EQ(outcome.errors, "phone-sim: " + c.message + "\n");
    }
    // The test needs the read permission back before it can compare the text.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(readText(locked), "Anna,123\n");
    // The refusal must not have created the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
