// Levels, line formats and outputs of the trace library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TraceFiles.h"
#include "platform/debug.h"
#include "quorrel/Quorrel.h"
#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(QuorrelComponents, RegisteringTwiceGivesTheSameIndexAndOursComeAfterTheLibrarysOwn) {
    NV_TEST_IN_OWN_PROCESS();  // component indices and the line counter belong to the process
    EXPECT_EQ(QuorrelRegister("Alpha"), 1);
    EXPECT_EQ(QuorrelRegister("Beta"), 2);
    // A repeated name uses up no index, so the next new name gets 3.
    EXPECT_EQ(QuorrelRegister("Alpha"), 1);
    EXPECT_EQ(QuorrelRegister("alpha"), 3);  // names are case-sensitive
    // Index 0 is taken by the library's own component before the first caller registers.
    EXPECT_EQ(QuorrelRegister("QUORREL"), 0);
}

TEST(QuorrelLevels, EachLevelShowsTheLinesOfTheTable) {
    // What one component level lets through: the error line, and the information lines of level 1
    // and level 2.
    struct Row {
        int level;
        bool error, info1, info2;
    };
    // A line shows when its own level is no higher than the component's: an error counts as -1, so
    // it shows from -1 upwards, and an information line of level 2 shows from 2 upwards.
    const Row table[] = {
        {-2, false, false, false}, {-1, true, false, false}, {0, true, false, false},
        {1, true, true, false},    {2, true, true, true},    {5, true, true, true},
    };
    const int component = QuorrelRegister("Levels");
    for (const Row& row : table) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        QuorrelLevel(component, row.level);
        // A new capture for each row, so that a line from an earlier row can't satisfy the checks.
        platform::DebugCapture capture;
        QuorrelError(component, "an error");
        QuorrelInfo(component, 1, "info one");
        QuorrelInfo(component, 2, "info two");
        // Level 0 is refused for a line whatever the component's level, hence the fixed
        // expectation below.
        QuorrelInfo(component, 0, "info zero");
        EXPECT_EQ(capture.contains("ERROR\tan error\n"), row.error);
        EXPECT_EQ(capture.contains("info one"), row.info1);
        EXPECT_EQ(capture.contains("info two"), row.info2);
        EXPECT_FALSE(capture.contains("info zero"));
    }
}

// If the first debug line has number 5, its file line has 6, and so has the second debug line: the
// counter moves on between the two writes of one line.
TEST(QuorrelLines, DebugLineCarriesTheCounterBeforeAndTheFileLineTheCounterAfter) {
    NV_TEST_IN_OWN_PROCESS();  // component indices and the line counter belong to the process
    const auto file = testsupport::freshDir("lines") / "trace.txt";
    const int component = QuorrelRegister("Formats");
    QuorrelLevel(component, 1);
    QuorrelOutput(component, file.c_str());
    platform::DebugCapture capture;
    // 0 means that the file was written, not merely the debug output.
    EXPECT_EQ(QuorrelInfo(component, 1, "value %d of %s", 7, "seven"), 0);
    EXPECT_EQ(QuorrelError(component, "bad %x", 255), 0);

    const auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(pieces[0], m, std::regex("(\\d+)\tFormats\tvalue 7 of seven\n")));
    const int debugNumber = std::stoi(m[1]);
    EXPECT_EQ(pieces[1], std::to_string(debugNumber + 1) + "\tFormats\tERROR\tbad ff\n");

    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex fileLine(" *(\\d+)\t(\\d+\\.\\d\\d)\tFormats\t(.*)");
    ASSERT_TRUE(std::regex_match(lines[0], m, fileLine)) << lines[0];
    EXPECT_EQ(std::stoi(m[1]), debugNumber + 1);
    EXPECT_EQ(m[3], "value 7 of seven");
    EXPECT_GE(m[1].length(), 1u);
    // A number such as 6 stands as four spaces and the digit, which puts the tab at offset 5. A
    // fresh process keeps the counter short enough for that.
    EXPECT_EQ(lines[0].find('\t'), 5u) << "counter is right-aligned in five places";
    ASSERT_TRUE(std::regex_match(lines[1], m, fileLine));
    EXPECT_EQ(m[3], "ERROR\tbad ff");
}

TEST(QuorrelLines, ConsoleOutputGetsTheNumberedLine) {
    const int component = QuorrelRegister("Console");
    QuorrelLevel(component, 2);
    // Set before the redirection starts, so the captured text holds just the one information line.
    QuorrelOutput(component, "stdout");
    int result = -9;
    const std::string written =
        captureStdout(testsupport::freshDir("console") / "out.txt",
                      [&] { result = QuorrelInfo(component, 2, "to the console"); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::regex_match(written, std::regex(" *\\d+\t\\d+\\.\\d\\d\tConsole\tto the console\n"))) << written;
}

TEST(QuorrelLines, ResultTellsWhereTheLineWent) {
    const int component = QuorrelRegister("Results");
    QuorrelLevel(component, 1);
    // No output is set, so the line reaches the debug output only and the result is -2.
    EXPECT_EQ(QuorrelInfo(component, 1, "debug only"), -2);
    // A line kept back gives 0, the same as one that was written; the result doesn't tell these
    // two apart.
    EXPECT_EQ(QuorrelInfo(component, 2, "kept back"), 0);
    // The folder "missing" is not created, so the file can't be opened. The output is accepted
    // here all the same, and the failure appears only with the next line, as -1.
    QuorrelOutput(component, (testsupport::freshDir("results") / "missing" / "trace.txt").c_str());
    EXPECT_EQ(QuorrelInfo(component, 1, "no such folder"), -1);
}

TEST(QuorrelLines, CallerTextsAreWrittenAsTheyStand) {
    const int component = QuorrelRegister("Percent");
    QuorrelLevel(component, 1);
    platform::DebugCapture capture;
    // Read as a format, this would look for three arguments, and %n would even write through one
    // of them.
    const char* text = "100%s %d %n done";
    QuorrelInfoA(component, 1, &text);
    QuorrelErrorA(component, &text);
    traceInfo("50% %s");  // the default component shows level 1 only when asked
    // Index 0 is the default component that traceInfo and traceError write to. The call above gave
    // no line, so six calls leave five pieces.
    QuorrelLevel(0, 1);
    traceInfo("50% %s");
    traceError("broken %s");
    // Here the percent signs come from an argument; they stay as they are because the finished
    // text is not formatted a second time.
    QuorrelInfo(component, 1, "%s", "%d%%");
    const auto pieces = capture.pieces();
    EXPECT_THAT(pieces, ElementsAre(HasSubstr("\tPercent\t100%s %d %n done\n"),
                                    HasSubstr("\tPercent\tERROR\t100%s %d %n done\n"),
                                    HasSubstr("\tQUORREL\t50% %s\n"), HasSubstr("\tQUORREL\tERROR\tbroken %s\n"),
                                    HasSubstr("\tPercent\t%d%%\n")));
}

TEST(QuorrelLines, LongMessagesAreCutAndMarked) {
    const int component = QuorrelRegister("Long");
    QuorrelLevel(component, 1);
    const auto file = testsupport::freshDir("long") / "trace.txt";
    QuorrelOutput(component, file.c_str());
    // About twice the longest line allowed, so the cut must happen.
    const std::string huge(20000, 'x');
    platform::DebugCapture capture;
    QuorrelInfo(component, 1, "%s", huge.c_str());
    QuorrelInfo(component, 1, "after");
    const auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    // The limit of 9999 covers the whole piece, with counter, component name, dots and line end.
    EXPECT_LE(pieces[0].size(), 9999u);
    EXPECT_EQ(pieces[0].back(), '\n');
    EXPECT_THAT(pieces[0], HasSubstr("xxx...\n"));
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u) << "a cut line keeps its line end";
    // readLines drops the line end, so it is added back before comparing with the limit.
    EXPECT_LE(lines[0].size() + 1, 9999u);
    // Had the cut taken the line end too, this text would have run on in the first line.
    EXPECT_THAT(lines[1], HasSubstr("\tafter"));
}

// A change is itself a level-2 line, judged by the level in force before it. Of the five changes
// only 2 to 1 and the switch to "stdout" happen while the level is 2, so two lines remain.
TEST(QuorrelSettingsChanges, LevelAndOutputChangesAreTracedBeforeTheyTakeEffect) {
    const int component = QuorrelRegister("Changes");
    platform::DebugCapture capture;
    QuorrelLevel(component, 2);  // at level 0 the line is kept back
    QuorrelLevel(component, 1);  // written at level 2, before the change
    QuorrelLevel(component, 2);  // kept back at level 1
    QuorrelOutput(component, "stdout");
    initLogging("somewhere.txt");  // the default component shows no level-2 line
    EXPECT_THAT(capture.pieces(), ElementsAre(HasSubstr("\tChanges\ttrace level changes from 2 to 1\n"),
                                              HasSubstr("\tChanges\ttrace output changes from '' to 'stdout'\n")));
}

TEST(QuorrelSettingsChanges, ClearEmptiesTheFileAndLeavesNoFileBehindWhenThereIsNone) {
    const auto dir = testsupport::freshDir("clear");
    const int component = QuorrelRegister("Clear");
    QuorrelLevel(component, 1);
    QuorrelOutput(component, (dir / "trace.txt").c_str());
    QuorrelInfo(component, 1, "one");
    // The file is emptied but not removed, which the next two checks tell apart.
    EXPECT_EQ(QuorrelClear(component), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "trace.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir / "trace.txt"), 0u);
    // Nothing has been written to this file yet, so the clear finds none and must not create it.
    QuorrelOutput(component, (dir / "other.txt").c_str());
    EXPECT_EQ(QuorrelClear(component), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "other.txt"));
    // With an empty output there is nothing to clear, and that counts as success.
    QuorrelOutput(component, "");
    EXPECT_EQ(QuorrelClear(component), 0);
}

// Both 99 and -5 lead to index 0. The level set through the one is what lets the line sent through
// the other appear, under the name QUORREL.
TEST(QuorrelSettingsChanges, IndexesOutsideTheTableAddressTheLibrarysOwnComponent) {
    platform::DebugCapture capture;
    QuorrelLevel(99, 1);
    QuorrelInfo(-5, 1, "stray");
    EXPECT_THAT(capture.text(), HasSubstr("\tQUORREL\tstray\n"));
}
