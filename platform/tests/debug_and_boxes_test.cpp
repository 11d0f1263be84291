/*
 * Checks debug output, message boxes and UUID text without a display. Capture objects collect what
 * the calls emit while they are in scope, so each test creates its capture before the call it
 * observes. With no box capture, the message text is expected in the debug output instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/debug.h"
#include "platform/msgbox.h"
#include "platform/rpc.h"

TEST(DebugOutput, PiecesAreCapturedWhole) {
    platform::DebugCapture capture;
    OutputDebugStringA("one line\n");
    OutputDebugStringA("");
    OutputDebugStringA(nullptr);
    auto pieces = capture.pieces();
    // The empty string and the null pointer each count as a piece, so three calls give three
    // entries.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "one line\n");
    EXPECT_EQ(pieces[1], "");
}

TEST(MessageBox, WorkerThreadNeverBlocksAndTextReachesTheCapture) {
    platform::MessageBoxCapture boxes;
    std::thread worker([] { EXPECT_EQ(MessageBoxA(nullptr, "it broke", "DRIVER: Thread Exception", MB_OK), IDOK); });
    worker.join();
    auto seen = boxes.boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "DRIVER: Thread Exception");
    EXPECT_EQ(seen[0].text, "it broke");
}

TEST(MessageBox, WithoutAGuiTheTextGoesToTheDebugOutput) {
    platform::DebugCapture capture;
    EXPECT_EQ(MessageBoxA(nullptr, "no gui here", "Caption", MB_OK), IDOK);
    EXPECT_TRUE(capture.contains("no gui here"));
}

TEST(Uuid, TextFormIsLowerCaseWithHyphens) {
    UUID a, b;
    UuidCreate(&a);
    UuidCreate(&b);
    unsigned char* text = nullptr;
    UuidToStringA(&a, &text);
    std::string s(reinterpret_cast<char*>(text));
    // Frees the string and resets the pointer, so the text is copied into s first.
    RpcStringFreeA(&text);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(s.size(), 36u);
    // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, 36 characters in
    // all.
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(s[i], '-');
    for (char c : s) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << s;
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
}
