// The launcher starts the installer beside it, waits for it and passes on
// how it ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "testsupport/Sandbox.h"

// Runs the built launcher as a child process in a scratch folder and judges it from outside, by
// exit status, captured output and a file the fake installer leaves behind. Each test prepares the
// folder first, with a shell script, an unrunnable file or nothing at all as the installer, and
// then hands it to runStart, which returns only after the launcher has ended.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct StartRun {
    // Stays -1 when the launcher cannot be spawned or dies from a signal itself, a value no real
    // exit status (0 to 255) can equal.
    int exitCode = -1;
    std::string output;
};

// Runs start in the folder until it ends, with its output sent to a file
// that the installer it starts writes too.
StartRun runStart(const fs::path& folder) {
    const fs::path output = folder / "start-output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the child changes folder before it opens its output
    // and before the program starts.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error shares the same open file and offset, so an error message would also show up
    // in the output that the tests expect to be empty.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = START_PROGRAM, extra = "ignored-argument";
    char* argv[] = {program.data(), extra.data(), nullptr};
    pid_t pid = -1;
    StartRun run;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // For the SIGTERM case the launcher must exit normally with 128 + 15 = 143; being killed
        // by the signal itself would give -1 and fail.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(output);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

void writeInstaller(const fs::path& folder, const std::string& script) {
    fs::create_directories(folder / "install_data");
    const fs::path installer = folder / "install_data" / "setup.exe";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is executed.
    std::ofstream(installer) << script;
    fs::permissions(installer, fs::perms::owner_all);
}

}  // namespace

TEST(Start, WaitsForTheInstallerAndEndsWithItsExitCode) {
    const struct {
        const char* ending;
        int exitCode;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        const fs::path folder = testsupport::freshDir("medium");
        // The installer says it runs, reports, then ends as the case says:
        // the launcher passes on how it ended, after its report.
        writeInstaller(folder, std::string("#!/bin/sh\n"
                                           "pwd > running\n"
                                           "echo \"$#\" >> running\n"
                                           "echo installed\n") +
                                   c.ending + "\n");
        const StartRun run = runStart(folder);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, "installed\n") << "the installer's report is written before the launcher ends";
        std::ifstream running(folder / "running");
        std::string cwd, arguments;
        std::getline(running, cwd);
        std::getline(running, arguments);
        EXPECT_EQ(fs::path(cwd), fs::canonical(folder)) << "the installer runs in the launcher's folder";
        EXPECT_EQ(arguments, "0") << "the launcher's own arguments are not passed on";
    }
}

TEST(Start, WithoutAnInstallerItEndsWithOneAndSaysNothing) {
    const fs::path folder = testsupport::freshDir("empty");
    const StartRun run = runStart(folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
}

TEST(Start, AnInstallerThatCannotRunCountsAsMissing) {
    const fs::path folder = testsupport::freshDir("broken");
    // The file exists and is executable but has neither a "#!" line nor a binary header, so the
    // failure comes from executing it, not from finding it.
    writeInstaller(folder, "not a program");
    const StartRun run = runStart(folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
}
