// Enter and leave lines, timing, the call stack and the statistics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "platform/debug.h"
#include "quorrel/Quorrel.h"
#include "testsupport/OwnProcess.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// gtest's own regular expressions lack \\d on this platform.
MATCHER_P(MatchesRegex, pattern, "matches " + std::string(pattern)) { return std::regex_match(arg, std::regex(pattern)); }

// One enter or leave line taken apart; rest is what follows the function's tab, without the line
// end.
struct CallLine {
    std::string direction;
    int depth;
    std::string function;
    std::string rest;
};

// "<n>\t<component>\t-> or <-\t<depth>\t<function>\t..." from the debug output.
std::vector<CallLine> callLines(const std::vector<std::string>& pieces) {
    // The whole piece must match, so other trace lines are skipped without a failure; the tests
    // therefore check the number of lines before they index them. The component name may hold word
    // characters only.
    static const std::regex shape("\\d+\\t\\w+\\t(->|<-)\\t(-?\\d+)\\t([^\\t]+)\\t(.*)\\n");
    std::vector<CallLine> lines;
    for (const auto& piece : pieces) {
        std::smatch m;
        if (std::regex_match(piece, m, shape)) lines.push_back({m[1], std::stoi(m[2]), m[3], m[4]});
    }
    return lines;
}

// Address space reserved without any memory behind it.
class AddressReservation {
public:
    // With no access rights and no swap set aside, even a size above the machine's memory can be
    // asked for. A refusal shows in ok().
    explicit AddressReservation(std::size_t size)
        : size_(size), at_(::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~AddressReservation() {
        // After a failed mapping there is no address to give back.
        if (ok()) ::munmap(at_, size_);
    }
    // A copy would unmap the same range a second time.
    AddressReservation(const AddressReservation&) = delete;
    AddressReservation& operator=(const AddressReservation&) = delete;
    bool ok() const { return at_ != MAP_FAILED; }

private:
    std::size_t size_;
    void* at_;
};

}  // namespace

// Six lines are expected: Outer and Inner entered, Inner and Outer left, then Outer entered and
// left again. An enter line and its leave line carry the same depth.
TEST(QuorrelCalls, NestedScopesShowDepthsCallsAndTime) {
    const int component = QuorrelRegister("Nesting");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    {
        CQuorrelAuto outer(component, "Outer");
        {
            CQuorrelAuto inner(component, "Inner");
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    { CQuorrelAuto again(component, "Outer"); }

    const auto lines = callLines(capture.pieces());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].direction, "->");
    EXPECT_EQ(lines[0].depth, 0);
    EXPECT_EQ(lines[0].function, "Outer");
    EXPECT_THAT(lines[0].rest, MatchesRegex("\\[thread\\]\t\\d+\t\\[calls\\]\t1"));
    EXPECT_EQ(lines[1].depth, 1);
    EXPECT_EQ(lines[1].function, "Inner");
    EXPECT_EQ(lines[2].direction, "<-");
    EXPECT_EQ(lines[2].depth, 1);
    EXPECT_EQ(lines[2].function, "Inner");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[2].rest, m, std::regex("\\[thread\\]\t\\d+\t\\[msec\\]\t(\\d+)\t\\[KB\\]\t-?\\d+")));
    EXPECT_GE(std::stoi(m[1]), 60);
    // The upper bound catches a wrong unit: 60 ms given in microseconds would read 60000.
    EXPECT_LT(std::stoi(m[1]), 5000);
    EXPECT_EQ(lines[3].depth, 0);
    EXPECT_EQ(lines[3].function, "Outer");
    // Index 4 is the second entry of Outer, so its call count has gone from 1 to 2.
    EXPECT_THAT(lines[4].rest, HasSubstr("[calls]\t2"));
}

TEST(QuorrelCalls, EnterAndLeaveAreKeptBackAtLevelZero) {
    const int component = QuorrelRegister("Quiet");
    platform::DebugCapture capture;
    { CQuorrelAuto scope(component, "Hidden"); }
    EXPECT_TRUE(capture.pieces().empty());
}

TEST(QuorrelCalls, MemoryTakenByACallIsShownInKilobytes) {
    const int component = QuorrelRegister("Memory");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    // The figure also holds the change of the machine's free memory, which
    // other processes move meanwhile, by at most the machine's whole memory.
    // Address space of that size and 64 MB more is reserved during the call
    // (never touched, so it costs no memory): whatever the rest of the
    // machine does, at least 64 MB show.
    struct sysinfo machine {};
    ASSERT_EQ(::sysinfo(&machine), 0);
    // The total is counted in units of mem_unit bytes; 64u << 20 is the extra 64 MB.
    const std::size_t size = static_cast<std::size_t>(machine.totalram) * machine.mem_unit + (64u << 20);
    // Declared outside the scope so that the mapping still stands when the leave line takes its
    // figure. Declared inside, after the scope object, it would be unmapped first and the growth
    // would not show.
    std::optional<AddressReservation> reserved;
    {
        CQuorrelAuto scope(component, "Allocates");
        reserved.emplace(size);
    }
    // Without the mapping the figure would say nothing, so this is checked before the lines are.
    ASSERT_TRUE(reserved->ok());
    const auto lines = callLines(capture.pieces());
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[1].rest, m, std::regex("\\[KB\\]\t(-?\\d+)")));
    // Half of the 64 MB that must show, in kilobytes: 32 * 1024 = 32768. The other half is margin.
    EXPECT_GE(std::stoi(m[1]), 32 * 1024) << size / (1 << 20) << " MB were mapped during the call";
}

TEST(QuorrelCalls, LeaveOfAnUnknownFunctionIsReported) {
    NV_TEST_IN_OWN_PROCESS();  // component indices and the line counter belong to the process
    const int component = QuorrelRegister("Unknown");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    // No function was entered, so index 42 belongs to none. The message says Component 1 because
    // this is the first one registered in a fresh process.
    EXPECT_EQ(QuorrelLeave(component, 1, 42), -1);
    EXPECT_THAT(capture.text(), HasSubstr("\tUnknown\tERROR\tFunction 42 in Component 1 unknown in QuorrelLeave!\n"));
}

// The level is not raised, so the enter and leave write no lines of their own, yet the call is
// stacked and the complaint about the missing entry still comes out.
TEST(QuorrelCalls, LeaveFromAnotherThreadFindsNoEnter) {
    const int component = QuorrelRegister("Threads");
    const int index = QuorrelEnter(component, 1, "Started");
    platform::DebugCapture capture;
    int result = -9;
    // Each thread has its own call stack, so this leave knows the function but finds no entry for
    // it, and still returns the index. The join makes result ready to read.
    std::thread([&] { result = QuorrelLeave(component, 1, index); }).join();
    EXPECT_EQ(result, index);
    EXPECT_THAT(capture.text(), MatchesRegex("\\d+\tThreads\tCQRCallstack::Leave: component 'Threads' function "
                                             "'Started' not found in thread \\d+!\\?\n"));
    // The failed leave left the entry in place. Taking it off here also keeps it out of the stack
    // test, which expects this thread to start with no open calls.
    EXPECT_EQ(QuorrelLeave(component, 1, index), index);
}

// As a format, the name would ask for arguments that nobody passes; it must come out character for
// character.
TEST(QuorrelCalls, FunctionNamesWithPercentSignsStayAsTheyAre) {
    const int component = QuorrelRegister("Names");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    { CQuorrelAuto scope(component, "odd%s%n"); }
    const auto lines = callLines(capture.pieces());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].function, "odd%s%n");
}

TEST(QuorrelStack, ListsTheCallersOwnCallsOldestFirstWithinTheBuffer) {
    // The old content shows that a call with nothing to list still writes an empty string.
    char buffer[64] = "junk";
    EXPECT_EQ(QuorrelStack(10, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    const int component = QuorrelRegister("Stack");
    // Calls are stacked at level 0 as well, so the test needs no QuorrelLevel.
    CQuorrelAuto a(component, "First");
    CQuorrelAuto b(component, "Second");
    // "Stack;First;" is 12 characters and "Stack;Second;" 13, together 25. The result leaves out
    // the NUL.
    EXPECT_EQ(QuorrelStack(10, buffer, sizeof buffer), 25);
    EXPECT_STREQ(buffer, "Stack;First;Stack;Second;");
    // With room for one pair the oldest call is given, not the latest.
    EXPECT_EQ(QuorrelStack(1, buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "Stack;First;");
    // The full text needs 26 bytes with its NUL, so only whole pairs that fit are kept; likewise
    // the first pair alone needs 13, one more than the 12 offered below.
    EXPECT_EQ(QuorrelStack(10, buffer, 25), 12) << "the second pair and its NUL do not fit";
    EXPECT_EQ(QuorrelStack(10, buffer, 12), 0) << "no room for the first pair and its NUL";
    EXPECT_STREQ(buffer, "");
    char* byReference = buffer;
    EXPECT_EQ(QuorrelStackA(10, &byReference, sizeof buffer), 25);

    int otherThread = -1;
    std::thread([&] { otherThread = QuorrelStack(10, buffer, sizeof buffer); }).join();
    EXPECT_EQ(otherThread, 0) << "the walk stops at another thread's entry";
}

TEST(QuorrelStatistics, ListsFunctionsAndCallsPerComponent) {
    const int component = QuorrelRegister("Stats");
    // The scope ends with each round, which makes three finished calls. They are counted although
    // level 0 writes no line for them.
    for (int i = 0; i < 3; ++i) CQuorrelAuto scope(component, "Counted");
    QuorrelLevel(component, 2);
    platform::DebugCapture capture;
    EXPECT_EQ(QuorrelStatistics(), 0);
    // Exactly two lines may come, so no other component may report at its present level.
    EXPECT_THAT(capture.pieces(), ElementsAre(MatchesRegex("\\d+\tStats\t\\[Functions\\]\t1\n"),
                                              MatchesRegex("\\d+\tStats\t>>\tCounted\t\\[calls\\]\t3\t"
                                                           "\\[sumtime\\]\t *\\d+\\.\\d\\d\n")));
}

TEST(QuorrelStatistics, TimeLineShowsTheLocalTime) {
    const int component = QuorrelRegister("Clock");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    EXPECT_EQ(QuorrelTime(component), 0);
    // Only the shape is compared, as the moment isn't known beforehand. A day below ten may be
    // padded with a space.
    EXPECT_THAT(capture.text(),
                MatchesRegex("\\d+\tClock\tCurrent time is \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"));
}
