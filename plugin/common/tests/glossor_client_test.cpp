// The translation client against the real translation library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/Sandbox.h"
#include "common/GlossorClient.h"

using namespace views;

namespace {

// Two header lines come first, then the caller's rows of key, tab and text. The stream is a
// temporary, so the file is flushed and closed before the directory is returned.
std::filesystem::path writeFile(const std::string& rows) {
    const auto dir = testsupport::freshDir("translations");
    std::ofstream(dir / "kalmora.utx", std::ios::binary) << "Norvane\n\tKZV_1033\n" << rows;
    return dir;
}

// Only a RuntimeError is turned into a value; another exception type would escape and fail the
// test. Number 0 means the translation succeeded.
RuntimeError translateError(const GlossorClient& client, const std::string& key) {
    try {
        client.Translate(key);
    } catch (const RuntimeError& error) {
        return error;
    }
    return RuntimeError(0, "translated");
}

}  // namespace

TEST(GlossorClient, TranslatesInitialisesOnceAndNamesEveryFailure) {
    ::setenv("LANG", "en_US.UTF-8", 1);
    GlossorClient client;
    // This has to run before Initialize, because the state without a loaded table cannot be
    // reached again later in the test.
    const auto before = translateError(client, "Exit");
    EXPECT_EQ(before.number(), kGlossorNotInitialized);
    EXPECT_EQ(before.description(), "Unable to translate key: Exit. Reason: Module not initialized.");

    const std::string longText(150, 'x');
    // The lengths probe the text buffer: 150 characters need a second call, while 99 checks that a
    // text just short of 100 comes back whole.
    const auto dir = writeFile("Exit\tExit\nLong\t" + longText + "\nEdge\t" + std::string(99, 'e') + "\n");
    EXPECT_EQ(client.Initialize(dir.u16string(), "kalmora.utx"), 0);
    // A new client object is refused as well, so the loaded table belongs to the process and not
    // to one client.
    EXPECT_EQ(GlossorClient().Initialize(dir.u16string(), "kalmora.utx"), kGlossorAlreadyLoaded)
        << "the plug-in after the shell";

    EXPECT_EQ(client.Translate("Exit"), u"Exit");
    EXPECT_EQ(client.Translate("Long"), std::u16string(150, u'x')) << "second call with the size returned";
    EXPECT_EQ(client.Translate("Edge"), std::u16string(99, u'e'));

    const auto missing = translateError(client, "NoSuchKey");
    EXPECT_EQ(missing.number(), kGlossorKeyNotFound);
    EXPECT_EQ(missing.source(), "Translation module");
    EXPECT_EQ(missing.description(),
              "Unable to translate key: NoSuchKey. Reason: Translation for the passed key is unavailable.");

    // TranslateEx returns a code where Translate throws, and a failed call must leave the caller's
    // key as it was.
    std::u16string key = u"Exit";
    EXPECT_EQ(client.TranslateEx(key), 0);
    key = u"NoSuchKey";
    EXPECT_EQ(client.TranslateEx(key), kGlossorKeyNotFound);
    EXPECT_EQ(key, u"NoSuchKey");
    // No lookup happens here: "Exit" has a translation, yet the result is the marked key.
    EXPECT_EQ(untranslated("Exit"), u"?Exit");
}

TEST(GlossorClient, AMissingLibraryGivesMinus4048AndARuntimeError) {
    // Constructing the client with a bad library name does not throw; the failure appears on use,
    // as a return code from Initialize and as an exception from Translate.
    GlossorClient client("libnorvane-no-such-glossor.so");
    EXPECT_EQ(client.Initialize(u"/tmp", "kalmora.utx"), kGlossorCallFailed);
    const auto error = translateError(client, "Exit");
    EXPECT_EQ(error.number(), kErrDllNotLoaded);
    EXPECT_EQ(error.source(), "Translation module");
    EXPECT_THAT(error.description(), ::testing::StartsWith("Unable to translate key: Exit. Reason: "));
}
