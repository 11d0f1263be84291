/*
 * Encrypts and decrypts small texts through the data protection calls and checks what comes back,
 * what is refused and how the key file is stored. Two helpers wrap the calls: one returns the
 * sealed bytes, the other opens them and reports success. The tests share the key file in the
 * sandbox, and the last one overwrites it, so blobs sealed earlier no longer open after that
 * point.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/dpapi.h"
#include "platform/system.h"
#include "testsupport/Sandbox.h"

namespace {

// The input is only read, but DATA_BLOB has a non-const pointer, hence the cast. The output buffer
// belongs to the caller, so it is copied into the vector and then released with LocalFree.
std::vector<BYTE> protect(const std::string& text, DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out;
    EXPECT_TRUE(CryptProtectData(&in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// Changes text only on success; the failure tests rely on this to see that it still reads
// "unchanged". The blob is taken by value to give the call a writable buffer.
bool unprotect(std::vector<BYTE> blob, std::string& text, DATA_BLOB* entropy = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out;
    if (!CryptUnprotectData(&in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    text.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return true;
}

TEST(DataProtection, RoundTripWithAPrivateKeyFile) {
    auto blob = protect("1234");
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("1234"), std::string::npos);
    std::string pin;
    ASSERT_TRUE(unprotect(blob, pin));
    EXPECT_EQ(pin, "1234");
    EXPECT_NE(protect("1234"), blob);  // a fresh nonce every time

    struct stat st{};
    ASSERT_EQ(::stat(platform::protectionKeyFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::protectionKeyFile().parent_path().parent_path(), testsupport::sandboxDir() / "config");

    auto empty = protect("");
    ASSERT_TRUE(unprotect(empty, pin));
    EXPECT_EQ(pin, "");

    const std::string description = "pairing PIN";
    std::u16string wideDescription(description.begin(), description.end());
    // The length of 4 leaves out the literal's terminating null.
    DATA_BLOB in{4, reinterpret_cast<BYTE*>(const_cast<char*>("9876"))}, out, back;
    ASSERT_TRUE(CryptProtectData(&in, wideDescription.c_str(), nullptr, nullptr, nullptr, 0, &out));
    LPWSTR readDescription = nullptr;
    ASSERT_TRUE(CryptUnprotectData(&out, &readDescription, nullptr, nullptr, nullptr, 0, &back));
    EXPECT_EQ(std::u16string(readDescription), wideDescription);
    // The description and both data buffers are separate allocations, each freed on its own.
    LocalFree(readDescription);
    LocalFree(out.pbData);
    LocalFree(back.pbData);
}

TEST(DataProtection, BlobsThatDoNotOpenFailCleanly) {
    auto blob = protect("secret");
    std::string text = "unchanged";

    auto tampered = blob;
    // A single flipped bit in the last byte must be enough for the blob to be refused.
    tampered.back() ^= 1;
    EXPECT_FALSE(unprotect(tampered, text));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(unprotect({1, 2, 3}, text));
    // Two kinds of short input: three bytes that never were a blob, and the first 20 bytes of a
    // real one.
    EXPECT_FALSE(unprotect(std::vector<BYTE>(blob.begin(), blob.begin() + 20), text));

    BYTE salt[] = {7, 7};
    // The extra entropy is not kept for the reader: the same two bytes must be given again, or the
    // blob does not open.
    DATA_BLOB entropy{2, salt};
    auto salted = protect("secret", &entropy);
    EXPECT_FALSE(unprotect(salted, text));
    std::string back;
    EXPECT_TRUE(unprotect(salted, back, &entropy));
    EXPECT_EQ(back, "secret");

    // Another user's key (here: the key file replaced) cannot open it.
    std::ofstream(platform::protectionKeyFile(), std::ios::binary | std::ios::trunc) << std::string(32, 'k');
    // This blob is itself unaltered, so the refusal comes from the replaced key.
    EXPECT_FALSE(unprotect(blob, text));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(text, "unchanged");
}

}  // namespace
