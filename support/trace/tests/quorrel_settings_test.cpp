// The per-user settings of a component, read when it is registered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TraceFiles.h"
#include "platform/debug.h"
#include "platform/registry.h"
#include "quorrel/Quorrel.h"
#include "testsupport/Sandbox.h"

using ::testing::HasSubstr;

namespace {

// A null level or output leaves that value out of the key, so a test can write a partial set of
// settings.
void writeSettings(const char* component, const DWORD* level, const std::string* output) {
    HKEY key = nullptr;
    const std::string path = std::string("Software\\Quorrel\\") + component;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (level) RegSetValueExA(key, "Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(level), sizeof *level);
    // The size counts the terminating null, which a REG_SZ value is stored with: "stdout" is
    // written as 7 bytes.
    if (output)
        RegSetValueExA(key, "Output", 0, REG_SZ, reinterpret_cast<const BYTE*>(output->c_str()),
                       static_cast<DWORD>(output->size() + 1));
    RegCloseKey(key);
}

}  // namespace

TEST(QuorrelRegistrySettings, LevelAndOutputComeFromTheUsersKey) {
    const auto file = testsupport::freshDir("settings") / "glossor.log";
    const DWORD level = 2;
    const std::string output = file.string();
    writeSettings("Configured", &level, &output);
    // The capture has to exist before the component is registered, because the start line is
    // written during QuorrelRegister itself.
    platform::DebugCapture capture;
    const int component = QuorrelRegister("Configured");
    EXPECT_THAT(capture.text(), HasSubstr("\tConfigured\tstart trace with level=2/output='" + output + "'\n"));
    EXPECT_EQ(QuorrelInfo(component, 2, "detail"), 0);
    const auto lines = readLines(file);
    // One line comes from the registration and one from the call at level 2, which the configured
    // level 2 just lets through.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("\tConfigured\tstart trace with level=2"));
    EXPECT_THAT(lines[1], HasSubstr("\tConfigured\tdetail"));
}

// Three ways to have no usable level (output alone, a level of the wrong type, no key at all) must
// each end at level 0.
TEST(QuorrelRegistrySettings, MissingOrMistypedValuesKeepTheDefaults) {
    const std::string console = "stdout";
    writeSettings("OutputOnly", nullptr, &console);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorrel\\Mistyped", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                    nullptr);
    // The text "2" takes two bytes, the digit and its null. Read as a level it would let the level
    // 1 calls below through, so their silence shows that the type is checked.
    RegSetValueExA(key, "Level", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2);
    RegCloseKey(key);

    platform::DebugCapture capture;
    const int outputOnly = QuorrelRegister("OutputOnly");
    const int mistyped = QuorrelRegister("Mistyped");
    const int absent = QuorrelRegister("Absent");
    EXPECT_EQ(QuorrelInfo(outputOnly, 1, "hidden"), 0);
    EXPECT_EQ(QuorrelInfo(mistyped, 1, "hidden"), 0);
    EXPECT_EQ(QuorrelInfo(absent, 1, "hidden"), 0);
    EXPECT_FALSE(capture.contains("hidden"));
    EXPECT_FALSE(capture.contains("start trace")) << "level 0 keeps the creation line back";
}
