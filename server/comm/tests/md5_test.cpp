/*
 * Checks the MD5 class, its one-call hex form and the logon digest built on it, against known
 * digests and against one another. The class is used in a fixed order: updates first, then
 * finalize, then hex_digest.
 */
#include <gtest/gtest.h>

#include "comm/Md5.h"
#include "comm/NetworkSettings.h"

using comm::HandsetLogonDigest;
using comm::MD5;
using comm::Md5Hex;

namespace {

TEST(Md5, Rfc1321TestSuite) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite) EXPECT_EQ(Md5Hex(text), digest) << '"' << text << '"';
}

// Padding adds a marker byte and an eight-byte length: 55 + 9 fills one 64-byte block exactly, 56
// + 9 spills over, and 64 leaves both to a second block.
TEST(Md5, PaddingBoundariesAndRawBytes) {
    // 56 bytes need a second padding block; 55 and 64 sit on either side.
    EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    EXPECT_EQ(Md5Hex("\xe4"), "c15bcc5577f9fade4b4a3256190a59b0") << "the byte, not a conversion of it";
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdateAndMisuseChangesNothing) {
    MD5 digest;
    const std::string text = "The quick brown fox jumps over the lazy dog";
    for (char c : text) digest.update(&c, 1);
    // Before finalize the digest text is empty. The later update and second finalize are ignored.
    EXPECT_EQ(digest.hex_digest(), "");
    digest.finalize();
    digest.update("x", 1);
    digest.finalize();
    EXPECT_EQ(digest.hex_digest(), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Md5, LogonDigestIsLowerCaseHexOfTheTwoInnerDigests) {
    const std::string digest = HandsetLogonDigest("1234", "Nv7Xq2Lp");
    // The outer hash runs over 64 characters, the two hex texts joined in argument order, not over
    // the raw digests.
    EXPECT_EQ(digest, Md5Hex(Md5Hex("1234") + Md5Hex("Nv7Xq2Lp")));
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(digest, HandsetLogonDigest("1235", "Nv7Xq2Lp"));
}

}  // namespace
