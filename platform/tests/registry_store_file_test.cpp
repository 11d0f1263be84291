// A settings store is one SQLite file with a write-ahead log beside it: a
// program that ends leaves all it wrote in the file, and a saved copy of a
// store carries what is still in its log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

namespace fs = std::filesystem;

namespace {

int reg(std::vector<std::string> args) {
    args.insert(args.begin(), "reg");
    return platform::waitProcess(platform::startProcess(NV_REG_TOOL, args));
}

// The text value, read from the stores in the folder.
std::string valueIn(const fs::path& registry, HKEY root, const char* key, const char* name) {
    ::setenv("NORVANE_REGISTRY_DIR", registry.c_str(), 1);  // the test main restores it
    platform::UniqueKey open;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, open.out()) != ERROR_SUCCESS) return "(no key)";
    char data[256] = {};
    DWORD size = sizeof data;
    if (RegQueryValueExA(open, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return "(no value)";
    return data;
}

TEST(RegistryStoreFile, AProgramThatEndsLeavesAllItWroteInTheStoreFile) {
    const auto registry = testsupport::freshDir("ended");
    ::setenv("NORVANE_REGISTRY_DIR", registry.c_str(), 1);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Ended", "/v", "V", "/d", "written"}), 0);
    // The file alone, as a copy without its log would have it.
    const auto copy = testsupport::freshDir("file-alone");
    fs::copy_file(registry / "user.db", copy / "user.db");
    EXPECT_EQ(valueIn(copy, HKEY_CURRENT_USER, "Software\\Ended", "V"), "written");
}

TEST(RegistryStoreFile, ASavedStoreHoldsWhatIsStillInTheLog) {
    const auto registry = testsupport::freshDir("saved");
    ::setenv("NORVANE_REGISTRY_DIR", registry.c_str(), 1);
    // Written by this process, whose store stays open: the write is in
    // the log, not yet in the store's file.
    {
        platform::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Saved", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.out(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5), ERROR_SUCCESS);
    }
    const auto out = testsupport::freshDir("save-copy");
    ASSERT_EQ(reg({"save", "HKLM", (out / "machine.db").string()}), 0);
    EXPECT_EQ(valueIn(out, HKEY_LOCAL_MACHINE, "Software\\Saved", "V"), "kept");
    for (const auto& name : fs::directory_iterator(out))
        EXPECT_TRUE(name.path().filename() == "machine.db" || name.path().filename().string().rfind("machine.db-", 0) == 0)
            << "left beside the copy: " << name.path();

    ::setenv("NORVANE_REGISTRY_DIR", registry.c_str(), 1);
    const auto existing = testsupport::freshDir("save-existing") / "machine.db";
    std::ofstream(existing) << "mine";
    EXPECT_EQ(reg({"save", "HKLM", existing.string()}), 1) << "an existing file is never replaced";
    std::ifstream in(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_EQ(reg({"save", "HKLM\\Software", (out / "part.db").string()}), 1) << "only a whole store";
    EXPECT_EQ(reg({"save", "HKCR", (out / "classes.db").string()}), 1) << "the classes are two stores' view";
    EXPECT_FALSE(fs::exists(out / "part.db"));
    EXPECT_FALSE(fs::exists(out / "classes.db"));
}

}  // namespace
