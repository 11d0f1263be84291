#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process.h"
#include "platform/registry.h"
#include "reg_text.h"
#include "testsupport/Sandbox.h"

extern char** environ;

namespace {

int reg(std::vector<std::string> args) {
    args.insert(args.begin(), "reg");
    return platform::waitProcess(platform::startProcess(NV_REG_TOOL, args));
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs a program (looked up on PATH) with its output kept.
ToolRun runTool(const std::vector<std::string>& args) {
    const auto dir = testsupport::freshDir("tool-output");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        run.exitCode = platform::waitProcess(pid);
    posix_spawn_file_actions_destroy(&actions);
    run.out = readText(dir / "out");
    run.err = readText(dir / "err");
    return run;
}

ToolRun regRun(std::vector<std::string> args) {
    args.insert(args.begin(), NV_REG_TOOL);
    return runTool(args);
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

// A commit that the disk refuses is a failed import, not a success: shown
// on a store on a small file system of the test's own that is full by the
// time the import commits.
TEST(RegTool, ImportReportsACommitThatTheDiskRefuses) {
    const auto dir = testsupport::freshDir("full-disk");
    const auto store = dir / "store";
    std::filesystem::create_directories(store);
    const auto file = dir / "import.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Imported]\n"
                        << "\"V\"=\"imported\"\n";
    // The script runs in a mount namespace of its own: the file system is
    // gone when it ends. It fills the file system after the store is made,
    // and the import's writes stay in memory until the commit.
    const std::string script = R"(
        set -u
        mount -t tmpfs -o size=512k tmpfs "$1" || exit 77
        export NORVANE_REGISTRY_DIR=$1
        "$2" add 'HKCU\Software\Before' /v V /d 1 >&2 || exit 3
        cat /dev/zero > "$1/filler" 2>/dev/null
        "$2" import "$3"
        echo "import:$?"
        "$2" query 'HKCU\Software\Imported' >/dev/null 2>&1
        echo "query:$?"
    )";
    const ToolRun run =
        runTool({"unshare", "--mount", "--map-root-user", "sh", "-c", script, "sh", store.string(), NV_REG_TOOL, file.string()});
    if (run.exitCode == 77 || (run.exitCode != 0 && run.out.empty()))
        GTEST_SKIP() << "no file system of the test's own can be mounted here (unshare --mount --map-root-user "
                        "and mount -t tmpfs): "
                     << run.err;
    EXPECT_NE(run.out.find("import:1\n"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("the changes could not be kept: " + (store / "user.db").string()), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("disk is full"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("query:1\n"), std::string::npos) << "nothing of the import stays";
}

// --help is no error: the usage goes to the standard output.
TEST(RegTool, HelpPrintsTheUsageAndSucceeds) {
    for (const char* tool : {NV_REG_TOOL, NV_REGSVR_TOOL}) {
        SCOPED_TRACE(tool);
        const ToolRun run = runTool({tool, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("usage: "), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// A value of any size is shown, and so is every value after it.
TEST(RegTool, QueryShowsAValueOverSixtyFourKilobytesAndTheValuesAfterIt) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Big", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::vector<BYTE> huge(100000, 0xAB);
    RegSetValueExA(key, "Before", 0, REG_SZ, reinterpret_cast<const BYTE*>("b"), 2);
    RegSetValueExA(key, "Huge", 0, REG_BINARY, huge.data(), static_cast<DWORD>(huge.size()));
    RegSetValueExA(key, "After", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2);
    RegCloseKey(key);
    const ToolRun run = regRun({"query", "HKCU\\Software\\Big"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("    Before    REG_SZ    b\n"), std::string::npos) << run.out.substr(0, 200);
    std::string digits;
    for (std::size_t i = 0; i < huge.size(); ++i) digits += "AB";
    EXPECT_NE(run.out.find("    Huge    REG_BINARY    " + digits + "\n"), std::string::npos)
        << "the value's " << digits.size() << " hex digits";
    EXPECT_NE(run.out.find("    After    REG_SZ    a\n"), std::string::npos);
}

// A message says which file failed and the system's reason, not a bare
// error number: a damaged store says that it is damaged.
TEST(RegTool, FailuresNameTheFileAndTheSystemsReason) {
    const auto registry = testsupport::freshDir("damaged");
    ::setenv("NORVANE_REGISTRY_DIR", registry.c_str(), 1);  // the test main restores it
    std::ofstream(registry / "user.db") << std::string(4096, 'x');
    const std::string damaged = "the settings store " + (registry / "user.db").string() + " is damaged: ";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"query", "HKCU\\Software"},
             {"add", "HKCU\\Software\\X", "/v", "V", "/d", "1"},
             {"export", "HKCU\\Software", (registry / "out.reg").string()},
         }) {
        SCOPED_TRACE(args.front());
        const ToolRun run = regRun(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(damaged + "file is not a database"), std::string::npos) << run.err;
    }

    const auto missing = registry / "missing.reg";
    ToolRun run = regRun({"import", missing.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "reg: cannot read " + missing.string() + ": No such file or directory\n");

    // A file this user may not read; root reads every file, so the tool
    // then runs as nobody.
    const auto locked = testsupport::freshDir("locked") / "locked.reg";
    std::ofstream(locked) << "Windows Registry Editor Version 5.00\n";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::vector<std::string> args{NV_REG_TOOL, "import", locked.string()};
    if (::geteuid() == 0) args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    run = runTool(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read " + locked.string() + ": Permission denied"), std::string::npos) << run.err;
}

}  // namespace
