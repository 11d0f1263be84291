/*
 * Checks that a log line reaches the debug output as one piece with its parts in a fixed order,
 * even when several threads write. DebugCapture collects the pieces and has to be created before a
 * test logs anything. A Logger gathers what is streamed into it and writes at std::endl, or on
 * destruction if text is left.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "comm/Logger.h"
#include "platform/debug.h"

using comm::Logger;

namespace {

TEST(LogStream, ErrorLineIsOnePieceInTheFixedOrder) {
    platform::DebugCapture capture;
    // The macro puts its own line number into the text, so this must stand directly above it.
    int line = __LINE__ + 1;
    NV_ERROR_LINE("[SOCKET][ERROR]") << "send() failed: error :" << 104 << std::endl;
    auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], "[SOCKET][ERROR][ERROR][(" + std::to_string(line) + ")]send() failed: error :104\n");
}

TEST(LogStream, PlaceAndKindFollowTheLineNumber) {
    platform::DebugCapture capture;
    NV_ERROR_LINE("[ERROR]") << "[Command::process()][std::exception]" << "bad thing" << std::endl;
    EXPECT_TRUE(capture.contains(")][Command::process()][std::exception]bad thing\n"));
}

TEST(LogStream, SilentLoggerWritesNothingAndUnflushedLineIsWrittenAtTheEnd) {
    platform::DebugCapture capture;
    { Logger quiet; }
    EXPECT_TRUE(capture.pieces().empty());
    { Logger() << "no line end"; }
    ASSERT_EQ(capture.pieces().size(), 1u);
    EXPECT_EQ(capture.pieces()[0], "no line end");
}

TEST(LogStream, TextEndsAtAnEmbeddedZero) {
    platform::DebugCapture capture;
    // The length is given because the string constructor would otherwise stop at the zero: 7 + 1 +
    // 6 bytes make 14.
    Logger() << std::string("visible\0hidden", 14) << '\0' << " after" << std::endl;
    ASSERT_EQ(capture.pieces().size(), 1u);
    EXPECT_EQ(capture.pieces()[0], "visible after\n") << "the piece ends at its NUL, the line goes on";
}

TEST(LogStream, LinesOfManyThreadsNeverTear) {
    platform::DebugCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Logger() << "thread " << t << " line " << i << std::endl;
        });
    for (auto& th : threads) th.join();
    auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 8u * 200u);
    for (auto& p : pieces) {
        EXPECT_EQ(p.rfind("thread ", 0), 0u) << p;
        EXPECT_EQ(p.back(), '\n');
        EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 1);
    }
}

}  // namespace
