#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process.h"
#include "platform/registry.h"
#include "reg_text.h"
#include "testsupport/Sandbox.h"

namespace {

int reg(std::vector<std::string> args) {
    args.insert(args.begin(), "reg");
    return platform::waitProcess(platform::startProcess(NV_REG_TOOL, args));
}

// Everything under a key in the text form: the comparison of two stores.
std::string dump(const char* key) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(regtool::exportKey(*regtool::parseKeyName(key), out, error)) << error;
    return out.str();
}

TEST(RegTool, ExportThenImportIntoAnEmptyStoreGivesTheSameKeysAndValues) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Norvane\\Kalmora", "/v", "SelectedPlugin", "/d", "wlan \"quoted\" \\ x"}), 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Norvane\\Kalmora\\Geometry", "/v", "Width", "/t", "REG_DWORD", "/d", "800"}),
              0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Norvane\\Borealis\\Pairing\\Corporate WLAN Devices\\00:1A:2B:3C:4D:5E",
                   "/v", "PIN", "/t", "REG_BINARY", "/d", "00ff10"}),
              0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Norvane\\Kalmora", "/ve", "/d", "default"}), 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Norvane\\Empty"}), 0);
    // Texts that are not one line, or lack their NUL, still come back exactly.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\Kalmora", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegSetValueExA(key, "Lines", 0, REG_SZ, reinterpret_cast<const BYTE*>("a\r\nb"), 5);
    RegSetValueExA(key, "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3);
    RegSetValueExA(key, "Grüße", 0, REG_SZ, reinterpret_cast<const BYTE*>("Grüße"), 8);
    RegCloseKey(key);

    const auto dir = testsupport::freshDir("export");
    const auto file = dir / "norvane.reg";
    ASSERT_EQ(reg({"export", "HKCU\\Software\\Norvane", file.string()}), 0);
    const std::string before = dump("HKEY_CURRENT_USER\\Software\\Norvane");

    const std::string original = std::getenv("NORVANE_REGISTRY_DIR");
    ::setenv("NORVANE_REGISTRY_DIR", (dir / "empty-store").c_str(), 1);
    ASSERT_EQ(reg({"import", file.string()}), 0);
    EXPECT_EQ(dump("HKEY_CURRENT_USER\\Software\\Norvane"), before);
    ::setenv("NORVANE_REGISTRY_DIR", original.c_str(), 1);

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"SelectedPlugin\"=\"wlan \\\"quoted\\\" \\\\ x\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"Width\"=dword:00000320"), std::string::npos);
    EXPECT_NE(text.str().find("\"PIN\"=hex:00,ff,10"), std::string::npos);
}

TEST(RegTool, ImportDeletesAndReportsBadLines) {
    const auto file = testsupport::freshDir("import") / "changes.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\A\\B]\n"
                           "\"Keep\"=\"1\"\n"
                           "\"Drop\"=\"2\"\n"
                           "\"Long\"=hex:01,02,\\\n"
                           "  03,04\n"
                           "[HKEY_CURRENT_USER\\Software\\A\\B]\n"
                           "\"Drop\"=-\n"
                           "[-HKEY_CURRENT_USER\\Software\\A\\Gone]\n";
    ASSERT_EQ(reg({"add", "HKCU\\Software\\A\\Gone\\Deep"}), 0);
    ASSERT_EQ(reg({"import", file.string()}), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\Gone", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[8];
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, "Drop", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND);
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);

    std::ofstream(file) << "Windows Registry Editor Version 5.00\n[HKCU\\Software\\A]\n\"x\"=dword:zz\n";
    EXPECT_EQ(reg({"import", file.string()}), 1);
    std::ofstream(file) << "not a registry file\n";
    EXPECT_EQ(reg({"import", file.string()}), 1);
    EXPECT_EQ(reg({"query", "HKCU\\Software\\Nothing"}), 1);
    EXPECT_EQ(reg({"query", "HKCU\\Software\\A", "/s"}), 0);
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\A"}), 0);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// A value type is a DWORD: a longer one is a bad line, neither cut to its
// low bits nor a crash of the tool.
TEST(RegTool, ImportRefusesValueTypesBeyondADword) {
    const auto file = testsupport::freshDir("types") / "types.reg";
    for (const char* type : {"100000001", "11111111111111111", "123456789abcdef0123"}) {
        SCOPED_TRACE(type);
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\T]\n"
                            << "\"v\"=hex(" << type << "):41,00\n";
        EXPECT_EQ(reg({"import", file.string()}), 1);
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &key) == ERROR_SUCCESS) {
            EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
            RegCloseKey(key);
        }
    }
}

// An import is all or nothing: a file with a bad line anywhere, an empty
// file or a folder fails with a message and leaves the store as it was.
TEST(RegTool, ImportOfBadInputLeavesTheStoreAsItWas) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Kept", "/v", "Old", "/d", "1"}), 0);
    const std::string before = dump("HKCU\\Software");
    const auto dir = testsupport::freshDir("bad-imports");
    const std::string header = "Windows Registry Editor Version 5.00\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a bad line after good ones",
         header + "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n[-HKEY_CURRENT_USER\\Software\\Kept]\n"
                  "[HKEY_CURRENT_USER\\Software\\New]\n\"b\"=dword:zz\n"},
        {"a bad key last", header + "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n[HKEY_NOWHERE\\X]\n"},
        {"a type beyond a DWORD", header + "[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=hex(100000001):00\n"},
        {"empty", ""},
        {"only blank lines", "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "bad.reg";
        std::ofstream(file, std::ios::trunc) << c.text;
        EXPECT_EQ(reg({"import", file.string()}), 1);
        EXPECT_EQ(dump("HKCU\\Software"), before);
    }
    EXPECT_EQ(reg({"import", dir.string()}), 1);  // a folder
    EXPECT_EQ(dump("HKCU\\Software"), before);
}

// A line that passes every check but cannot be applied (the machine's
// store cannot be written) undoes the lines before it: the user's store is
// left exactly as it was, deletions and overwritten values included.
TEST(RegTool, ImportThatFailsWhileApplyingLeavesTheStoreAsItWas) {
    const auto registry = testsupport::freshDir("unwritable-machine");
    ::setenv("NORVANE_REGISTRY_DIR", registry.c_str(), 1);  // the test main restores it
    std::filesystem::create_directories(registry / "machine.db");  // a folder: no store can be made there
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Kept", "/v", "Old", "/d", "1"}), 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Kept\\Sub", "/v", "Deep", "/d", "2"}), 0);
    const std::string before = dump("HKCU\\Software");

    const auto file = registry / "half.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n"
                           "[HKEY_CURRENT_USER\\Software\\Kept]\n"
                           "\"Old\"=\"changed\"\n"
                           "\"New\"=dword:00000001\n"
                           "[-HKEY_CURRENT_USER\\Software\\Kept\\Sub]\n"
                           "[HKEY_CURRENT_USER\\Software\\Fresh]\n"
                           "\"a\"=\"1\"\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Blocked]\n"
                           "\"b\"=\"2\"\n";
    EXPECT_EQ(reg({"import", file.string()}), 1);
    EXPECT_EQ(dump("HKCU\\Software"), before);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fresh", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// An export to a link writes the link's target and keeps the link; one
// that fails leaves no temporary file; a missing file is an error.
TEST(RegTool, ExportWritesThroughALinkAndLeavesNoTemporaryFile) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Exported", "/v", "V", "/d", "1"}), 0);
    const auto dir = testsupport::freshDir("export-links");
    const auto target = dir / "target.reg";
    const auto link = dir / "link.reg";
    std::ofstream(target) << "old";
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(reg({"export", "HKCU\\Software\\Exported", link.string()}), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::ifstream in(target);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"V\"=\"1\""), std::string::npos) << text;

    // A folder in the way: the rename fails, and the temporary file goes.
    const auto blocked = dir / "blocked.reg";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_EQ(reg({"export", "HKCU\\Software\\Exported", blocked.string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "blocked.reg.tmp"));
    EXPECT_EQ(reg({"export", "HKCU\\Software\\Exported"}), 1);
}

}  // namespace
