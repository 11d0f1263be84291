// Init: loading the process's table once, and every answer it gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "GlossorFixtures.h"
#include "glossor/Glossor.h"
#include "platform/debug.h"
#include "quorrel/Quorrel.h"
#include "testsupport/OwnProcess.h"

using namespace glossor;
using ::testing::HasSubstr;

namespace {

const std::string kFile =
    "Norvane translations\n"
    "\tKZV_1031\tKZV_1033\tKZV_1036\n"
    "Hello\tHallo\tHello\tBonjour\n"
    "Menu\tDatei[[TAB]]Strg+O[[ENTER]]Ende\tFile[[TAB]]Ctrl+O[[ENTER]]Exit\tFichier\n"
    "Percent\t100%s %d %n\t100% sure\t100 %\n";

std::u16string translate(const char* key) {
    char16_t buffer[100];
    std::int32_t size = 100;
    if (TransW(key, buffer, &size) != 0) return u"<failed>";
    return buffer;
}

class GlossorInit : public ::testing::Test {
protected:
    void SetUp() override { setLocale("en_US.UTF-8"); }
};

}  // namespace

TEST_F(GlossorInit, LoadsOnceAndAnswersAlreadyLoadedForTheSameFile) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    const auto dir = writeTranslationFile(kFile);
    const auto cwd = std::filesystem::current_path();
    EXPECT_EQ(Init(u16(dir).c_str(), "kalmora.utx"), 0);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    EXPECT_EQ(translate("Hello"), u"Hello");
    EXPECT_EQ(Init(u16(dir).c_str(), "kalmora.utx"), ERROR_INIT_ALREADY_LOADED);
    EXPECT_EQ(static_cast<std::int16_t>(Init(u16(dir).c_str(), "kalmora.utx")), -4092);
    EXPECT_EQ(translate("Hello"), u"Hello");
}

TEST_F(GlossorInit, AnotherFileAfterALoadIsRefusedAndTheFirstTableStays) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    const auto first = writeTranslationFile(kFile);
    const auto second = writeTranslationFile("t\n\tKZV_1033\nHello\tHowdy\n");
    ASSERT_EQ(Init(u16(first).c_str(), "kalmora.utx"), 0);
    EXPECT_EQ(Init(u16(second).c_str(), "kalmora.utx"), ERROR_INIT_OTHER_LOADED);
    EXPECT_EQ(Init(u16(first).c_str(), "other.utx"), ERROR_INIT_OTHER_LOADED);
    EXPECT_EQ(Init(u16(first / "").c_str(), "kalmora.utx"), ERROR_INIT_OTHER_LOADED) << "compared as written";
    EXPECT_EQ(Init(std::u16string(400, u'x').c_str(), "kalmora.utx"), ERROR_INIT_OTHER_LOADED);
    EXPECT_EQ(translate("Hello"), u"Hello");
}

TEST_F(GlossorInit, FailuresLeaveNothingLoadedAndALaterInitTriesAgain) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    const auto dir = writeTranslationFile(kFile);
    const auto noLanguage = writeTranslationFile("t\n\tKZV_1036\nHello\tBonjour\n");
    EXPECT_EQ(Init(nullptr, "kalmora.utx"), glossor::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Init(u16(dir).c_str(), nullptr), glossor::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Init(u"/no/such/folder", "kalmora.utx"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Init(u16(dir).c_str(), "missing.utx"), ERROR_INIT_FILE_NOT_FOUND);
    EXPECT_EQ(Init(u16(dir.parent_path()).c_str(), dir.filename().c_str()), ERROR_INIT_FILE_NOT_FOUND)
        << "a folder is no translation file";
    EXPECT_EQ(Init(u16(noLanguage).c_str(), "kalmora.utx"), ERROR_INIT_NO_LANGUAGE);
    char16_t buffer[10];
    std::int32_t size = 10;
    EXPECT_EQ(TransW("Hello", buffer, &size), ERROR_NOT_INITIALIZED);
    EXPECT_EQ(static_cast<std::int16_t>(TransW("Hello", buffer, &size)), -4063);
    EXPECT_EQ(Init(u16(dir).c_str(), "kalmora.utx"), 0);
    EXPECT_EQ(translate("Hello"), u"Hello");
}

TEST_F(GlossorInit, AnOverlongDirectoryIsNotCutToAnotherOne) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    // The first 259 bytes of the long path name a folder that holds a valid
    // file; the long path itself does not exist.
    auto base = testsupport::freshDir("long").string() + "/";
    std::string shortDir = base + std::string(259 - base.size(), 'd');
    ASSERT_EQ(shortDir.size(), 259u);
    std::filesystem::create_directories(shortDir);
    std::ofstream(shortDir + "/kalmora.utx") << kFile;
    const std::string longDir = shortDir + "-and-more";
    EXPECT_EQ(Init(std::filesystem::path(longDir).u16string().c_str(), "kalmora.utx"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Init(std::filesystem::path(shortDir).u16string().c_str(), "kalmora.utx"), 0);
}

TEST_F(GlossorInit, AFolderThatCannotBeEnteredAnswersPathNotFound) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
    const auto dir = writeTranslationFile(kFile);
    ::chmod(dir.c_str(), 0600);
    EXPECT_EQ(Init(u16(dir).c_str(), "kalmora.utx"), ERROR_PATH_NOT_FOUND);
    ::chmod(dir.c_str(), 0700);
}

// Loads the standard file and answers the translation of "Hello".
std::u16string helloInLoadedLanguage() {
    if (Init(u16(writeTranslationFile(kFile)).c_str(), "kalmora.utx") != 0) return u"<not loaded>";
    return translate("Hello");
}

TEST_F(GlossorInit, MachineLanguageValueChoosesTheColumn) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    setMachineLanguage("KZV_1036");
    EXPECT_EQ(helloInLoadedLanguage(), u"Bonjour");
}

TEST_F(GlossorInit, WithoutAValueTheLocaleChoosesTheColumn) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    setLocale("de_DE.UTF-8");
    EXPECT_EQ(helloInLoadedLanguage(), u"Hallo");
}

TEST_F(GlossorInit, ALanguageWithoutAColumnFallsBackToEnglish) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    setLocale("it_IT.UTF-8");
    EXPECT_EQ(helloInLoadedLanguage(), u"Hello");
}

TEST_F(GlossorInit, AnUnusableValueGivesWayToTheLocale) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    setLocale("de_DE.UTF-8");
    setMachineLanguage("KZV_10360");  // nine characters
    EXPECT_EQ(helloInLoadedLanguage(), u"Hallo");
}

TEST_F(GlossorInit, AValueOfAnotherTypeGivesWayToTheLocale) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    setLocale("de_DE.UTF-8");
    setMachineLanguage("KZV_1036", REG_EXPAND_SZ);
    EXPECT_EQ(helloInLoadedLanguage(), u"Hallo");
}

TEST_F(GlossorInit, TracesNameTheStepsAndCarryTextsAsData) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    QuorrelLevel(QuorrelRegister("Glossor"), 2);
    setLocale("de_DE.UTF-8");
    platform::DebugCapture capture;
    ASSERT_EQ(Init(u16(writeTranslationFile(kFile)).c_str(), "kalmora.utx"), 0);
    EXPECT_EQ(Init(u"/no/such/folder", "kalmora.utx"), ERROR_INIT_OTHER_LOADED);
    const std::string text = capture.text();
    EXPECT_THAT(text, HasSubstr("\tGlossor\t->\t0\tInit\t"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\t->\t2\tReadLLSettings\t"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\tReadLLSettings, Using secondary language: KZV_1031\n"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\tReadLLSettings, Language read from registry: KZV_1031\n"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\t->\t2\tGlossorIFStream\t"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\tInitialize, Adding translation: \"Percent\" -> \"100%s %d %n\" \n"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\t->\t2\t~GlossorIFStream\t"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\tInit, Successfull initialization.\n"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\tERROR\tInitialize, F005\n"));
    EXPECT_THAT(text, HasSubstr("\tGlossor\tInit, ERROR_INIT_ALREADY_LOADED, ERROR_INIT_OTHER_LOADED\n"));
}
