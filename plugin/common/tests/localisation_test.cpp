// The plug-in's self-initialising translator: ready once the key names a
// usable translation file, "?" and the key in every other case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/debug.h"
#include "platform/registry.h"
#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"
#include "common/errlib.h"
#include "common/localisation.h"

using namespace views;

namespace {

const char* const kKey = "SOFTWARE\\Norvane\\borealis";

// Creating a key that exists just opens it, so a later call replaces both values. The second value
// is itself named kalmora.utx and holds the name of the file to load, which may differ, as with
// missing.utx below. The sizes include the terminating null.
void settings(const std::string& path, const std::string& file) {
    platform::UniqueKey key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr);
    RegSetValueExA(key, "TranslationFilesPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   DWORD(path.size() + 1));
    RegSetValueExA(key, "kalmora.utx", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()), DWORD(file.size() + 1));
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Localisation, UntilTheKeyIsSetItAnswersTheKeyAndTriesAgain) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    ::setenv("LANG", "en_US.UTF-8", 1);
    const auto dir = testsupport::freshDir("translations");
    std::ofstream(dir / "kalmora.utx") << "Norvane\n\tKZV_1033\nDirectory_UI_OK\tOK\n" << "Long\t"
                                       << std::string(120, 'L') << "\n";
    // The registry is complete before the first translation, so the first "?" answer can only come
    // from the translator's key not being set yet.
    settings(dir.string(), "kalmora.utx");
    Localisation translator;
    EXPECT_EQ(translator.Translate("Directory_UI_OK"), u"?Directory_UI_OK");
    translator.gsLocalisationRegKey = kKey;
    EXPECT_EQ(translator.Translate("Directory_UI_OK"), u"OK") << "tried again once the key was set";
    // A text of 120 characters must come back whole, not cut to a fixed buffer.
    EXPECT_EQ(translator.Translate("Long"), std::u16string(120, u'L'));
    // With the table loaded, an unknown key gets the same mark as a translator that is not ready.
    EXPECT_EQ(translator.Translate("Missing"), u"?Missing");

    platform::DebugCapture debug;
    try {
        // CallTransW raises for the key that Translate answered with "?Missing" just above.
        translator.CallTransW("Missing");
        // Without this line the test would pass silently if CallTransW returned normally.
        ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
        // 9000 shows that the error went through the error store. The description keeps the
        // library's reason in front, and the source starts with the procedure and the key it was
        // given.
        EXPECT_EQ(error.number(), 9000);
        EXPECT_THAT(error.description(), ::testing::StartsWith("Translation for the passed key is unavailable."));
        EXPECT_THAT(error.source(), ::testing::StartsWith("Localisation.CallTransW('Missing')\r\n"));
    }
}

TEST(Localisation, ARejectedFileIsRecordedOnceAndEveryTranslationIsTheKey) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    const auto dir = testsupport::freshDir("translations");
    // The directory exists but holds no such file, so reading the settings succeeds and loading
    // the table fails.
    settings(dir.string(), "missing.utx");
    Localisation translator;
    translator.gsLocalisationRegKey = kKey;
    platform::DebugCapture debug;
    EXPECT_EQ(translator.Translate("Directory_UI_OK"), u"?Directory_UI_OK");
    // The second call must give its marked key without adding another record; the count of one
    // below covers both calls.
    EXPECT_EQ(translator.Translate("Directory_UI_Cancel"), u"?Directory_UI_Cancel");
    EXPECT_EQ(countOf(debug.text(), ": result:"), 1) << debug.text();
    EXPECT_THAT(debug.text(), ::testing::HasSubstr("regkey'SOFTWARE\\Norvane\\borealis' Path:" + dir.string() +
                                                   " File:missing.utx"));
    // An error left in the store would be raised by the next procedure that calls
    // RaiseStoredError, far from its cause.
    EXPECT_FALSE(HasStoredError()) << "only recorded";
}

TEST(Localisation, AMissingKeyOrLibraryAnswersTheKey) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    Localisation noSettings;
    // Here the translator has a key name, but the registry has no such key.
    noSettings.gsLocalisationRegKey = "SOFTWARE\\Norvane\\Nowhere";
    EXPECT_EQ(noSettings.Translate("Directory_UI_OK"), u"?Directory_UI_OK");
    // The settings are written only now, after the first case, so that the second translator gets
    // past the registry and reaches the library that cannot be loaded.
    settings("/tmp", "kalmora.utx");
    Localisation noLibrary("libnorvane-no-such-glossor.so");
    noLibrary.gsLocalisationRegKey = kKey;
    EXPECT_EQ(noLibrary.Translate("Directory_UI_OK"), u"?Directory_UI_OK");
}
