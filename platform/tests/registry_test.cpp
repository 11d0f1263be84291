/*
 * Drives the registry calls against stores on disk and checks what a caller gets back: result
 * codes, sizes, order of names and data. Small helpers wrap the long calls and hand their codes
 * back, so each test decides which code it expects. Tests mostly keep to a branch of their own
 * below Software, because the stores outlive a single test; two that check lists near the root ask
 * for a registry of their own first. The later tests turn to transactions, then to helper
 * processes started on the same store, where pipes or a progress file tell this process how far
 * the others are.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testsupport/BoundedWait.h"
#include "testsupport/Sandbox.h"

namespace {

using Key = platform::UniqueKey;

// Opens the key or makes it, missing parents included, so one call is enough for a path such as
// Software\Race\Mine. The disposition tells the two cases apart and may be left out.
LONG create(HKEY root, const char* path, Key& key, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), disposition);
}

LONG setText(HKEY key, const char* name, const std::string& text) {
    // The stored size counts the NUL, so "Phone" takes 6 bytes. The size checks below rely on
    // this.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LONG setDword(HKEY key, const char* name, DWORD value) {
    // The value is stored as its four bytes in memory, and readers take it back into a DWORD in
    // the same way.
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::string readText(HKEY key, const char* name) {
    char buffer[512] = {};
    DWORD size = sizeof buffer, type = 0;
    // Any failure gives "<missing>", also a value over 512 bytes or a handle that may not be read,
    // so the word alone does not prove that the value is absent.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return "<missing>";
    return std::string(buffer);
}

std::vector<std::string> subkeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // The size goes in as the buffer's room and comes back as the name's length, so it must be
        // set anew in each round; otherwise a short name would leave too little room for the next.
        DWORD size = sizeof name;
        LONG rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        // EXPECT_EQ records the failure but does not stop, so without this break a lasting error
        // would keep the loop running forever.
        if (rc != ERROR_SUCCESS) break;
        // The length that comes back leaves out the NUL, unlike the sizes of text values.
        EXPECT_EQ(size, std::strlen(name));
        names.emplace_back(name);
    }
    return names;
}

TEST(Registry, KeysAndValuesAreFoundInAnyLetterCaseAndKeepTheirOwn) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    Key written;
    DWORD disposition = 0;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Pairing", written, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(setText(written, "TransferFile", "/tmp/phone.csv"), ERROR_SUCCESS);

    Key again;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "SOFTWARE\\norvane\\BOREALIS\\pairing", again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    Key opened;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\NORVANE\\borealis\\PAIRING", 0, KEY_READ, opened.out()),
              ERROR_SUCCESS);
    // The handle was opened under yet another spelling, and the value's name differs in case too:
    // both lookups must ignore case.
    EXPECT_EQ(readText(opened, "transferfile"), "/tmp/phone.csv");

    // Writing under another case replaces the value and keeps its first name.
    ASSERT_EQ(setText(again, "TRANSFERFILE", "/tmp/other.csv"), ERROR_SUCCESS);
    char name[64];
    DWORD nameSize = sizeof name;
    // Index 0 is the value written first. A second entry made for the upper-case name would leave
    // the old text here, which the read below would show.
    ASSERT_EQ(RegEnumValueA(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "TransferFile");
    EXPECT_EQ(readText(opened, "TransferFile"), "/tmp/other.csv");

    Key parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Norvane", 0, KEY_READ, parent.out()), ERROR_SUCCESS);
    // A single name in its first spelling shows that the calls in other cases made no second key
    // beside it.
    EXPECT_EQ(subkeyNames(parent), std::vector<std::string>{"Borealis"});
}

TEST(Registry, MissingKeysAndValuesAnswerFileNotFound) {
    Key key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nothing", 0, KEY_READ, key.out()), ERROR_FILE_NOT_FOUND);
    // A failed open must leave the handle null, so that a caller cannot go on with a stale one.
    EXPECT_EQ(static_cast<HKEY>(key), nullptr);
    Key root;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Something", root), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(root, "Absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(root, "Absent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Nothing"), ERROR_FILE_NOT_FOUND);
    // A number that was never handed out as a handle must be answered with an error, not followed
    // as a pointer.
    EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(0x1234), "x", nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
}

TEST(Registry, SizeQueryAndTooSmallBuffer) {
    Key key;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Sizes", key), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, "Friendly", "Phone"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no buffer the call succeeds and gives just the type and the size needed, so a caller
    // can allocate before reading.
    ASSERT_EQ(RegQueryValueExA(key, "Friendly", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);  // five characters and the NUL

    char small[3];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Friendly", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    // The size needed comes back with the failure too: 3 bytes were offered, 6 are needed, and a
    // second call can use that number.
    EXPECT_EQ(size, 6u);

    // Room for exactly 6 bytes is enough; a limit that is off by one would fail here.
    char exact[6];
    size = sizeof exact;
    ASSERT_EQ(RegQueryValueExA(key, "Friendly", nullptr, &type, reinterpret_cast<BYTE*>(exact), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(exact, "Phone");
}

TEST(Registry, ValueTypesRoundTripInWriteOrder) {
    Key key;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Types", key), ERROR_SUCCESS);
    const BYTE blob[] = {0, 1, 2, 0xFF};
    // The top bit is set, so a number that passes through a signed or narrower type on its way
    // would not come back equal.
    ASSERT_EQ(setDword(key, "Width", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "PIN", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    // A null pointer is allowed when the size is 0: the value exists and is empty, which is not
    // the same as missing.
    ASSERT_EQ(RegSetValueExA(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // A null name means the key's default value, which is read back below under the empty name.
    ASSERT_EQ(setText(key, nullptr, "default"), ERROR_SUCCESS);

    DWORD type = 0, number = 0, size = sizeof number;
    ASSERT_EQ(RegQueryValueExA(key, "width", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 0xDEADBEEFu);

    BYTE back[8] = {};
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(key, "PIN", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<BYTE>(back, back + size), std::vector<BYTE>(blob, blob + sizeof blob));

    // 99 is a marker that the call has to replace with 0; had size been 0 already, a call that
    // left it alone would pass.
    size = 99;
    ASSERT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(readText(key, ""), "default");

    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[32];
        DWORD nameSize = sizeof name;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    // Values come in the order of writing, not sorted as subkeys are; the default value has no
    // special place and stands last with its empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"Width", "PIN", "Empty", ""}));

    // The 9 differs from the expected 0, so the check fails if the call leaves the count
    // untouched.
    DWORD subKeys = 9, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 4u);
    // Name lengths leave out the NUL ("Width" and "Empty" give 5), while data sizes include it:
    // "default" gives 7 + 1 = 8, more than the 4 bytes of the number or the blob.
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 8u);
}

TEST(Registry, SubkeysEnumerateAlphabeticallyWithSizes) {
    Key list;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\List", list), ERROR_SUCCESS);
    // Made out of order and in mixed case: a plain byte order would put "Bravo" before "alpha",
    // the expected order ignores case.
    for (const char* name : {"00:1A:2B", "charlie", "Bravo", "alpha"}) {
        Key sub;
        ASSERT_EQ(create(list, name, sub), ERROR_SUCCESS);
    }
    EXPECT_EQ(subkeyNames(list), (std::vector<std::string>{"00:1A:2B", "alpha", "Bravo", "charlie"}));

    DWORD count = 0, longest = 0;
    ASSERT_EQ(RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 4u);
    // The longest name, "00:1A:2B", has 8 characters; a caller must add one for the NUL, as the
    // next step shows.
    EXPECT_EQ(longest, 8u);

    char name[8];  // one too small for "00:1A:2B" and its NUL
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(list, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    size = sizeof name;
    // Four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExA(list, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST(Registry, DeletingKeysAndTrees) {
    Key device;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Pairing\\Corporate\\00:11", device), ERROR_SUCCESS);
    ASSERT_EQ(setText(device, "PIN", "1234"), ERROR_SUCCESS);
    // A key with subkeys is not deleted alone; a key with values is.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Pairing"), ERROR_ACCESS_DENIED);
    // Deletes the key while a handle to it is still open, and under another spelling than it was
    // made with.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "software\\pairing\\corporate\\00:11"), ERROR_SUCCESS);
    // The open handle is still known, but its key is gone: the code differs from that of a missing
    // value and from that of an invalid handle.
    EXPECT_EQ(RegQueryValueExA(device, "PIN", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

    Key deep;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Pairing\\Private\\AA\\BB", deep), ERROR_SUCCESS);
    // The tree goes with its top key, though a handle deep inside it is open and the key Corporate
    // is still there beside Private.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Pairing"), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Pairing", 0, KEY_READ, gone.out()), ERROR_FILE_NOT_FOUND);
    Key software;
    // The delete must stop at the named key and leave its parent in place.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, software.out()), ERROR_SUCCESS);
}

TEST(Registry, ReadAccessDoesNotWrite) {
    Key made;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\ReadOnly", made), ERROR_SUCCESS);
    Key reader;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ReadOnly", 0, KEY_READ, reader.out()), ERROR_SUCCESS);
    // The right to write belongs to the handle, not to the key: the same key takes the same write
    // below through a handle opened for it.
    EXPECT_EQ(setDword(reader, "x", 1), ERROR_ACCESS_DENIED);
    Key writer;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ReadOnly", 0, KEY_WRITE, writer.out()), ERROR_SUCCESS);
    EXPECT_EQ(setDword(writer, "x", 1), ERROR_SUCCESS);
}

TEST(Registry, ClassesRootMergesUserOverMachine) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    Key machine, user;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, "Software\\Classes\\Outlook.Application", machine), ERROR_SUCCESS);
    ASSERT_EQ(setText(machine, "", "machine"), ERROR_SUCCESS);
    Key machineOnly;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, "Software\\Classes\\Machine.Only", machineOnly), ERROR_SUCCESS);
    // Differs from the machine's key in case alone, so the merged view must see the two as one
    // class.
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Classes\\outlook.application", user), ERROR_SUCCESS);
    ASSERT_EQ(setText(user, "", "user"), ERROR_SUCCESS);

    char text[32];
    LONG size = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Outlook.Application", text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "user");
    // The size counts the NUL: "user" gives 4 + 1 = 5.
    EXPECT_EQ(size, 5);
    // The class found in both stores is listed once, in the user's spelling, and the machine's own
    // class still shows.
    EXPECT_EQ(subkeyNames(HKEY_CLASSES_ROOT), (std::vector<std::string>{"Machine.Only", "outlook.application"}));

    // A write through the classes root lands in the user's store.
    Key viaRoot;
    ASSERT_EQ(create(HKEY_CLASSES_ROOT, "Fresh.Class", viaRoot), ERROR_SUCCESS);
    Key inUser;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\Fresh.Class", 0, KEY_READ, inUser.out()),
              ERROR_SUCCESS);

    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Outlook.Application"), ERROR_SUCCESS);
    // If the delete removed just the user's key, the machine's text would show through here.
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Outlook.Application", text, &size), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, StoresFollowTheRegistryFolder) {
    const std::filesystem::path dir = std::getenv("NORVANE_REGISTRY_DIR");
    // Checked before anything else: the stores must lie directly inside the sandbox, not in the
    // registry of whoever runs the tests.
    ASSERT_EQ(dir.parent_path(), testsupport::sandboxDir());
    EXPECT_EQ(platform::userRegistryStore(), dir / "user.db");
    EXPECT_EQ(platform::machineRegistryStore(), dir / "machine.db");
}

// Writes in a registry transaction are all kept by its commit, and none by
// its end without one; reads within it see them, another thread does not
// until the commit.
TEST(RegistryTransaction, CommitKeepsAllAndAnEndWithoutCommitKeepsNone) {
    auto valueOf = [](const char* path) {
        char text[16] = "";
        LONG size = sizeof text;
        return RegQueryValueA(HKEY_CURRENT_USER, path, text, &size) == ERROR_SUCCESS ? std::string(text)
                                                                                      : std::string("<none>");
    };
    // A failed ASSERT leaves the lambda, not the test: the failure is recorded and the test goes
    // on with its next step. ASSERT also needs the lambda to return nothing.
    auto setDefault = [](const char* path, const char* text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    setDefault("Software\\Txn\\Kept", "before");
    {
        platform::RegistryTransaction transaction;
        setDefault("Software\\Txn\\Kept", "changed");
        setDefault("Software\\Txn\\Made", "new");
        EXPECT_EQ(valueOf("Software\\Txn\\Made"), "new");
        // Deletes a key that was changed in the same transaction: the end of the block has to undo
        // both and bring "before" back.
        ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Txn\\Kept"), ERROR_SUCCESS);
    }
    EXPECT_EQ(valueOf("Software\\Txn\\Kept"), "before");
    EXPECT_EQ(valueOf("Software\\Txn\\Made"), "<none>");
    {
        platform::RegistryTransaction transaction;
        setDefault("Software\\Txn\\Kept", "changed");
        setDefault("Software\\Txn\\Made", "new");
        // The same two writes as in the first block, so the commit is what makes the difference in
        // the results.
        EXPECT_EQ(transaction.commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(valueOf("Software\\Txn\\Kept"), "changed");
    EXPECT_EQ(valueOf("Software\\Txn\\Made"), "new");
    // Another thread of the process shares the store's connection: it waits
    // for the end instead of reading what may still be undone.
    std::string seenElsewhere;
    // The optional lets the test end the transaction at a chosen point, while the reader runs,
    // instead of at the end of a block.
    std::optional<platform::RegistryTransaction> transaction(std::in_place);
    setDefault("Software\\Txn\\Kept", "undone");
    std::thread reader([&] { seenElsewhere = valueOf("Software\\Txn\\Kept"); });
    // The pause makes it likely that the reader meets the open transaction. On a slow machine it
    // may start later; the test then still passes but shows less.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to start reading
    // Must come before the join: the reader waits for the transaction's end, so joining first
    // would block both threads for good.
    transaction.reset();
    reader.join();
    EXPECT_EQ(seenElsewhere, "changed");
    EXPECT_EQ(valueOf("Software\\Txn\\Kept"), "changed");
}

// --- several processes -------------------------------------------------------

DWORD valueCount(const char* path) {
    Key key;
    // A key that cannot be opened counts as 0 values, so the caller's comparison fails with a
    // number.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, key.out()) != ERROR_SUCCESS) return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    return values;
}

// A pipe whose ends a started helper inherits.
struct Pipe {
    Pipe() {
        int ends[2];
        // A constructor cannot use ASSERT, and going on would leave both descriptors without a
        // value.
        if (::pipe(ends) != 0) std::abort();
        read = ends[0];
        write = ends[1];
    }
    // The object owns both ends, so it must outlive the reads and writes on them and must not be
    // copied: each copy would close the same numbers.
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    int read, write;
};

// Two other processes and this one write into one store at the same time:
// each writer has the store open and waits at the start until all are
// there, whatever the machine's load.
TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing) {
    Pipe ready, go;
    const auto writer = [&](const char* key) {
        // The helper gets the key, the number of values, and the two pipe ends as numbers: one to
        // report on, one to wait on.
        return platform::startProcess(NV_TEST_HELPER, {"helper", "reg-write", key, "1000", std::to_string(ready.write),
                                                       std::to_string(go.read)});
    };
    pid_t a = writer("Software\\Race\\Shared");
    // This key lies below the first writer's, so the counts at the end also show that values of a
    // subkey are not mixed with those of its parent.
    pid_t b = writer("Software\\Race\\Shared\\Other");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    Key own;
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Race\\Mine", own), ERROR_SUCCESS);
    char bytes[2] = {};
    // The bytes may arrive together or apart, so each read takes one and the results add up to 2.
    // The wait needs its limit because this process holds the write end too: if a writer died, the
    // read would never see an end of file.
    ASSERT_EQ(2, testsupport::finishWithin(
                     [&] { return ::read(ready.read, bytes, 1) + ::read(ready.read, bytes + 1, 1); },
                     "the two writers did not open the store"));
    // One byte for each writer; both have reported by now, so neither gets a head start from a
    // slow launch of the other.
    ASSERT_EQ(2, ::write(go.write, "gg", 2));
    // This process writes into the same store meanwhile.
    for (DWORD i = 0; i < 200; ++i) ASSERT_EQ(setDword(own, ("m" + std::to_string(i)).c_str(), i), ERROR_SUCCESS);
    EXPECT_EQ(platform::waitProcess(a), 0);
    EXPECT_EQ(platform::waitProcess(b), 0);
    EXPECT_EQ(valueCount("Software\\Race\\Shared"), 1000u);
    EXPECT_EQ(valueCount("Software\\Race\\Shared\\Other"), 1000u);
    EXPECT_EQ(valueCount("Software\\Race\\Mine"), 200u);
}

long readProgress(const std::string& file) {
    std::ifstream in(file);
    long n = -1;
    in >> n;
    // A missing or still empty file gives -1, which is below every real index, so the maximum
    // taken by the caller ignores it.
    return in ? n : -1;
}

TEST(RegistryProcesses, WriterKilledMidwayLeavesEveryCommittedValue) {
    const std::string progress = (testsupport::freshDir("kill") / "progress").string();
    pid_t writer = platform::startProcess(NV_TEST_HELPER, {"helper", "reg-write-forever", "Software\\Killed", progress});
    ASSERT_GT(writer, 0);
    long seen = -1;
    // Ends the wait if the writer hangs or fails at the start; the check for 300 after the loop
    // then reports it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen < 300 && std::chrono::steady_clock::now() < giveUp) {
        seen = std::max(seen, readProgress(progress));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(writer, SIGKILL);
    // A death by signal is reported as 128 plus its number, here 128 + 9 = 137. A writer that had
    // ended by itself would give another code.
    EXPECT_EQ(platform::waitProcess(writer), 128 + SIGKILL);
    ASSERT_GE(seen, 300);
    // Read again once the writer is gone: it may have gone on between the last look and the kill,
    // and those values must be there as well.
    const long committed = std::max(seen, readProgress(progress));

    Key key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Killed", 0, KEY_READ, key.out()), ERROR_SUCCESS);
    // The progress is the index of the last value, not a count, hence <=: with 300 the values v0
    // to v300 are checked, 301 in all.
    for (long i = 0; i <= committed; ++i) {
        DWORD value = 0, size = sizeof value;
        ASSERT_EQ(RegQueryValueExA(key, ("v" + std::to_string(i)).c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS)
            << "value " << i << " of " << committed;
        // Each value holds its own index, so a lost or swapped write shows even when the name
        // exists.
        EXPECT_EQ(value, static_cast<DWORD>(i));
    }
    // The store takes writes again.
    EXPECT_EQ(setDword(key, "after", 1), ERROR_ACCESS_DENIED);  // read-only handle
    Key writable;
    // The key exists, so this opens it with full access; the write that follows fails if the
    // killed process left the store locked.
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Killed", writable), ERROR_SUCCESS);
    EXPECT_EQ(setDword(writable, "after", 1), ERROR_SUCCESS);
}

}  // namespace
