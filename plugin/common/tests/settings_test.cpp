// Settings functions and small services: what each registry state answers.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/registry.h"
#include "common/Globals.h"
#include "common/VBGoodies.h"

using namespace views;

namespace {

// A failed ASSERT leaves only this helper, so the calling test records the failure but still goes
// on. Missing levels of the path are created.
void writeValue(HKEY hive, const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr), 0);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())), 0);
}

// The terminating null is part of the stored data, so even an empty text takes one byte.
std::vector<BYTE> sz(const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// Lowest byte first, the order of a REG_DWORD: 42 becomes 2A 00 00 00.
std::vector<BYTE> dword(std::uint32_t value) {
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

// The prefix keeps types apart, so a number 42 and a text "42" do not compare equal.
std::string describe(const platform::Variant& value) {
    if (value.vt == VT_EMPTY) return "Empty";
    if (value.vt == VT_I4) return "long:" + std::to_string(value.lVal);
    return "text:" + platform::utf16ToUtf8(value.toText());
}

}  // namespace

TEST(Settings, EachRegistryStateAnswersAsDocumented) {
    // The functions under test are given only the last part of this path, "Pellion".
    const std::string section = "Software\\Norvane\\Borealis\\Pellion";
    writeValue(HKEY_LOCAL_MACHINE, section, "DirectoriesHelpFile", REG_SZ, sz("directories.html"));
    writeValue(HKEY_LOCAL_MACHINE, section, "Count", REG_DWORD, dword(42));
    writeValue(HKEY_LOCAL_MACHINE, section, "High", REG_DWORD, dword(0x80000000u));
    writeValue(HKEY_LOCAL_MACHINE, section, "AllOnes", REG_DWORD, dword(0xFFFFFFFFu));
    // A value that exists with an unsupported type answers Empty, not the caller's default.
    writeValue(HKEY_LOCAL_MACHINE, section, "Blob", REG_BINARY, {1, 2, 3});
    // This value has no bytes at all, not even a terminating null, which is why it does not use
    // sz().
    writeValue(HKEY_LOCAL_MACHINE, section, "Nothing", REG_SZ, {});
    const platform::Variant fallback("Off");
    const struct {
        std::string section, value, expected;
    } cases[] = {
        {"Pellion", "DirectoriesHelpFile", "text:directories.html"},
        {"Pellion", "Count", "long:42"},
        {"Pellion", "High", "long:-2147483648"},  // read as signed, no overflow
        {"Pellion", "AllOnes", "long:-1"},
        {"Pellion", "Blob", "Empty"},
        {"Pellion", "Nothing", "text:Off"},      // no data: the default
        {"Pellion", "Missing", "text:Off"},      // missing value: the default
        {"NoSuchSection", "PreviewState", "text:Off"},  // missing section: the default too
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(GetMachineSetting(c.section, c.value, fallback)), c.expected) << c.section << "/" << c.value;
    // The name was written to the machine hive only, so a user setting must not fall back to it.
    EXPECT_EQ(describe(GetUserSetting("Pellion", "DirectoriesHelpFile", fallback)), "text:Off") << "the user hive";
}

TEST(Settings, SavedUserTextReadsBack) {
    SaveUserSetting("Pellion", "PreviewState", "On");
    // The umlaut checks that text outside ASCII survives both the write and the read.
    SaveUserSetting("Pellion", "LeftSortKey", "Last name ä");
    EXPECT_EQ(describe(GetUserSetting("Pellion", "PreviewState", platform::Variant("Off"))), "text:On");
    // The default here is an empty Variant, so a lost value would show as "Empty".
    EXPECT_EQ(describe(GetUserSetting("Pellion", "LeftSortKey", platform::Variant())), "text:Last name ä");
}

TEST(Settings, LocalisationPathAndAFileNameLongerThanTheDirectory) {
    std::string fileName = "unchanged";
    // This comes before the key is written: without a key the path is empty and the caller's file
    // name stays untouched, unlike the case of a key without the file name.
    EXPECT_EQ(GetLocalisationPath(fileName), "");
    EXPECT_EQ(fileName, "unchanged");

    const std::string key = "SOFTWARE\\Norvane\\borealis";
    writeValue(HKEY_LOCAL_MACHINE, key, "TranslationFilesPath", REG_SZ, sz("/t"));
    EXPECT_EQ(GetLocalisationPath(fileName), "/t");
    EXPECT_EQ(fileName, "") << "a missing file name becomes empty";

    // The path is 2 characters and the name 300, so a buffer sized for the path would cut the
    // name.
    const std::string longName(300, 'k');
    writeValue(HKEY_LOCAL_MACHINE, key, "kalmora.utx", REG_SZ, sz(longName));
    EXPECT_EQ(GetLocalisationPath(fileName), "/t");
    EXPECT_EQ(fileName, longName);
}

TEST(BusyCursor, PushesAndPopsPairUpAndAStrayPopIsHarmless) {
    // Override cursors need a living application object. It keeps a reference to argc, which is
    // therefore declared first and destroyed last.
    int argc = 0;
    QGuiApplication app(argc, nullptr);
    auto busy = [] { return QGuiApplication::overrideCursor() != nullptr; };

    // The depth must stop at 0. If it fell to -1, the next push would only bring it back to 0 and
    // show no cursor.
    SetBusyCursor(Busy::Off);  // a pop without its push
    EXPECT_EQ(busyCursorDepth(), 0);
    SetBusyCursor(Busy::On);
    EXPECT_TRUE(busy()) << "the stray pop must not swallow the next push";
    {
        // The object pushes when created and pops at the closing brace, so the depth goes from 1
        // to 2 and back.
        BusyCursor nested;
        EXPECT_EQ(busyCursorDepth(), 2);
    }
    EXPECT_TRUE(busy()) << "two pushes and one pop keep the hourglass";
    SetBusyCursor(Busy::Off);
    EXPECT_FALSE(busy());
    EXPECT_EQ(busyCursorDepth(), 0);
}

TEST(VBGoodies, WordsTextsAndNumbers) {
    // 131071 is 0x1FFFF: the low word 0xFFFF reads as signed 16 bits, giving -1, and the high word
    // is 1.
    EXPECT_EQ(LoWord(131071), -1);
    EXPECT_EQ(HiWord(131071), 1);
    EXPECT_EQ(HiWord(-1), -1);
    // Blanks are not trimmed, so a single space counts as text.
    EXPECT_TRUE(IsNonEmptyString(" "));
    EXPECT_FALSE(IsNonEmptyString(""));
    EXPECT_TRUE(IsEmptyString(""));
    EXPECT_EQ(MaxSingle(1.5f, 2.5f), 2.5f);
    EXPECT_EQ(MaxSingle(3.0f, -1.0f), 3.0f);
    // Bytes are combined lowest first and at most four are used, so the 5 is ignored. A top byte
    // of 0x80 sets the sign bit, and no bytes give 0.
    const std::pair<std::vector<BYTE>, std::int32_t> bytes[] = {
        {{0x5B}, 0x5B}, {{1, 2}, 0x0201}, {{1, 2, 3, 4, 5}, 0x04030201}, {{0, 0, 0, 0x80}, INT32_MIN}, {{}, 0}};
    for (const auto& [data, expected] : bytes) EXPECT_EQ(BytesToLong(data, data.size()), expected);
}

TEST(VBGoodies, RegistryTextsDwordsAndUserKeys) {
    HKEY raw = nullptr;
    ASSERT_EQ(CreateUserKey("Software\\Norvane\\Kalmora", 0, KEY_ALL_ACCESS, raw), 0);
    // From here the key object holds the handle, so raw is not closed by hand as opened is below.
    platform::UniqueKey key(raw);
    const std::string exact(255, 'a');
    // 255 characters and the null make 256 bytes. The limit of 255 passed to RegQueryString counts
    // characters without the null, so this text just fits and the next is one too long.
    RegSetValueExA(key, "Exact", 0, REG_SZ, sz(exact).data(), 256);
    RegSetValueExA(key, "TooLong", 0, REG_SZ, sz(exact + "b").data(), 257);
    std::string out = "before";
    EXPECT_TRUE(RegQueryString(key, "Exact", 255, out));
    EXPECT_EQ(out, exact);
    out = "before";
    // A text over the limit is refused whole, not shortened, and the output keeps its old value.
    EXPECT_FALSE(RegQueryString(key, "TooLong", 255, out));
    EXPECT_EQ(out, "before");

    // A negative number is stored as its 32 bits, 0xFFFFFFFB for -5, and must come back signed.
    ASSERT_TRUE(WriteRegDword(key, "Width", -5));
    std::int32_t number = 7;
    EXPECT_TRUE(ReadRegDword(key, "Width", number));
    EXPECT_EQ(number, -5);
    // Set again so that the last check can tell a failed read from one that wrote something.
    number = 7;
    EXPECT_FALSE(ReadRegDword(key, "Exact", number)) << "a text is no DWORD";
    EXPECT_FALSE(RegQueryPathValue(key, "Width", out)) << "a DWORD is no text";
    EXPECT_EQ(number, 7);

    HKEY opened = nullptr;
    EXPECT_EQ(OpenUserKey("Software\\Norvane\\Kalmora", KEY_READ, opened), 0);
    RegCloseKey(opened);
    // Opening reports a missing key as an error and leaves no handle to close.
    EXPECT_NE(OpenUserKey("Software\\Norvane\\Nowhere", KEY_READ, opened), 0);
}
