// Many writers, one trace file: every line arrives whole and none is lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "TraceFiles.h"
#include "quorrel/Quorrel.h"
#include "testsupport/Sandbox.h"

extern char** environ;

namespace {

// Every line "<n>\t<seconds>\t<component>\t<writer> line <i>"; answers the
// numbers seen per writer, and fails on any other line.
std::map<std::string, std::set<int>> linesByWriter(const std::filesystem::path& file) {
    static const std::regex shape(" *\\d+\\t\\d+\\.\\d\\d\\t(\\w+)\\t(\\w+) line (\\d+)");
    std::map<std::string, std::set<int>> seen;
    for (const auto& line : readLines(file)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line;
        if (!m.empty()) seen[m[2]].insert(std::stoi(m[3]));
    }
    return seen;
}

pid_t spawnWriter(const std::filesystem::path& file, const std::string& tag, int count) {
    std::string program = QUORREL_LINE_WRITER, target = file.string(), lines = std::to_string(count);
    char* argv[] = {program.data(), target.data(), const_cast<char*>(tag.c_str()), lines.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    return pid;
}

}  // namespace

TEST(QuorrelConcurrency, EightThreadsWritingFiveThousandLinesEachLoseAndTearNothing) {
    constexpr int kThreads = 8, kLines = 5000;
    const auto file = testsupport::freshDir("threads") / "trace.txt";
    const int component = QuorrelRegister("Many");
    QuorrelLevel(component, 1);
    QuorrelOutput(component, file.c_str());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([=] {
            const std::string tag = "writer" + std::to_string(t);
            for (int i = 0; i < kLines; ++i) {
                CQuorrelAuto scope(component, "Write");
                QuorrelInfo(component, 2, "kept back");
                QuorrelInfoA(component, 1, nullptr);
                QuorrelInfo(component, 1, "%s line %d", tag.c_str(), i);
            }
        });
    for (auto& w : writers) w.join();

    // Enter and leave lines share the file; keep only the writers' own lines.
    const auto all = readLines(file);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(3 * kThreads * kLines));
    std::ofstream(file.string() + ".own") << [&] {
        std::string own;
        for (const auto& line : all)
            if (line.find(" line ") != std::string::npos) own += line + "\n";
        return own;
    }();
    const auto seen = linesByWriter(file.string() + ".own");
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [writer, numbers] : seen) {
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kLines)) << writer;
        EXPECT_EQ(*numbers.rbegin(), kLines - 1) << writer;
    }
}

TEST(QuorrelConcurrency, ProcessesAppendingToOneFileKeepTheirLinesWhole) {
    constexpr int kLines = 3000;
    const auto file = testsupport::freshDir("processes") / "trace.txt";
    std::vector<pid_t> children;
    for (const char* tag : {"first", "second", "third"}) children.push_back(spawnWriter(file, tag, kLines));

    const int component = QuorrelRegister("Parent");
    QuorrelLevel(component, 1);
    QuorrelOutput(component, file.c_str());
    for (int i = 0; i < kLines; ++i) QuorrelInfo(component, 1, "parent line %d", i);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const auto seen = linesByWriter(file);
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& [writer, numbers] : seen) EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kLines)) << writer;
}

namespace {

// The named mutex "Quorrel" is made when the library is first used, so it
// lies in the runtime folder of the environment the process has by then: the
// test's sandbox, which the writers it starts share. Made while the library
// loaded, it lay in the user's own folder and a child's was another one.
TEST(QuorrelConcurrency, NamedMutexLiesInTheRuntimeFolderOfTheFirstUse) {
    QuorrelRegister("Probe");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime);
    const auto open = std::filesystem::path(runtime) / "norvane-locks" / "Quorrel.open";
    ASSERT_TRUE(std::filesystem::exists(open)) << open;
    // The process holds it shared for as long as it has the mutex open.
    const int fd = ::open(open.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

}  // namespace
