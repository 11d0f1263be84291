/*
 * Exercises the registry wrapper under HKEY_CURRENT_USER: error codes and texts, text values,
 * refused access and the walk over subkeys. caught turns an expected exception into a value whose
 * parts can be compared, setText stores a value with a chosen byte count, and names gathers the
 * subkeys of a key. The keys are real ones, and the iteration tests expect to find no subkeys
 * under their lists at the start, so leftovers from elsewhere would make them fail.
 */
#include "core/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Win::Registry;

namespace {

// The expected message in the TextValues test spells this path out, so the two have to change
// together.
const char* const kPairing = "Software\\Norvane\\Borealis\\Pairing";

// Returns a copy of the error, so it can be examined after the catch block. An exception of
// another type is not caught here and fails the test by itself.
Error caught(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no Win::Registry::Error";
    // Reached when nothing was thrown. The failure is already recorded; this value just lets the
    // caller go on.
    return Error(ValueDoesNotExist, "");
}

// The size is separate from the text, so a test can store a value without its NUL or with no bytes
// at all.
void setText(Key& key, const char* name, const char* text, DWORD size) {
    key.set(name, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
}

TEST(WinRegistry, OpeningAMissingKeyGivesThreeLinesAndNoSystemMessage) {
    // The false asks to open without creating, so the constructor throws for a key that is not
    // there.
    Error e = caught([] { Key key(HKEY_CURRENT_USER, "Software\\Norvane\\Missing", false, KEY_READ); });
    EXPECT_EQ(e.code(), OpeningKeyFailed);
    // The path stands without its root key. This error has no value name and no system message,
    // and their lines are left out rather than printed empty.
    EXPECT_STREQ(e.what(),
                 "An error was encountered while handling Windows registry.\n"
                 "Registry key path = 'Software\\Norvane\\Missing'\n"
                 "Reason 60013 : Opening key failed.");
}

TEST(WinRegistry, EveryReasonTextOfTheTable) {
    const std::pair<ErrorCode, const char*> table[] = {
        {KeyDeletionFailed, "Key deletion failed."},       {SettingValueFailed, "Setting value failed."},
        {GettingValueFailed, "Getting value failed."},     {DeletingValueFailed, "Deleting value failed."},
        {GettingDwordValueFailed, "Getting DWORD value failed."},
        {GettingTextValueFailed, "Getting text value failed."},
        {OpeningKeyFailed, "Opening key failed."},         {SubkeyIteratorError, "Subkey iterator error."},
        {ValueIteratorError, "Value iterator error."},     {ValueDoesNotExist, "Value does not exist."},
        {ValueHasInvalidType, "Value has invalid type."},
    };
    for (const auto& [code, text] : table) {
        EXPECT_STREQ(reasonText(code), text);
        // The number in the message is the enum value itself. The line is searched for within the
        // text because the heading and the path "P" come before it.
        EXPECT_NE(std::string(Error(code, "P").what()).find("\nReason " + std::to_string(code) + " : " + text),
                  std::string::npos);
    }
}

TEST(WinRegistry, TextValues) {
    Key key(HKEY_CURRENT_USER, kPairing, true, KEY_ALL_ACCESS);
    // Fifteen characters and the NUL make 16 bytes; the NUL must not show up in the text read
    // back.
    setText(key, "TransferFile", "/home/u/ktl.csv", 16);
    EXPECT_EQ(getTextValue(key, "TransferFile"), "/home/u/ktl.csv");
    // No bytes at all and a lone NUL both read back as empty text, not as an error.
    setText(key, "Empty", "", 0);
    EXPECT_EQ(getTextValue(key, "Empty"), "");
    setText(key, "JustNul", "", 1);
    EXPECT_EQ(getTextValue(key, "JustNul"), "");
    // Stored without its NUL: the text ends with the stored size.
    setText(key, "NoNul", "COM3XXXX", 4);
    // The literal goes on after the four stored bytes, so a wrong length would show.
    EXPECT_EQ(getTextValue(key, "NoNul"), "COM3");

    DWORD number = 3;
    key.set("MulticastTTL", REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    // A number is refused, not converted. The code is that of reading text, and the value's name
    // is added to the message.
    Error wrongType = caught([&] { getTextValue(key, "MulticastTTL"); });
    EXPECT_EQ(wrongType.code(), GettingTextValueFailed);
    EXPECT_EQ(wrongType.valueName(), "MulticastTTL");
    EXPECT_STREQ(wrongType.what(),
                 "An error was encountered while handling Windows registry.\n"
                 "Registry key path = 'Software\\Norvane\\Borealis\\Pairing'\n"
                 "Registry value name = 'MulticastTTL'\n"
                 "Reason 60012 : Getting text value failed.");
    // A missing value gives the same code as one of the wrong type, so the code alone does not
    // tell the two apart.
    EXPECT_EQ(caught([&] { getTextValue(key, "Missing"); }).code(), GettingTextValueFailed);
}

TEST(WinRegistry, GetAndSetFailuresCarryTheirCodes) {
    { Key made(HKEY_CURRENT_USER, kPairing, true, KEY_ALL_ACCESS); }
    // The key was made and its handle closed just before, so it surely exists, and this second
    // handle has read access alone.
    Key reader(HKEY_CURRENT_USER, kPairing, false, KEY_READ);
    DWORD type = 0, size = 0;
    // The null data pointer asks for type and size without the content; a missing value throws all
    // the same.
    Error missing = caught([&] { reader.get("Friendly", &type, nullptr, &size); });
    EXPECT_EQ(missing.code(), GettingValueFailed);
    EXPECT_EQ(missing.systemError(), ERROR_FILE_NOT_FOUND);
    // Here the system's error is kept, and its message forms a line of its own. The closing \r\n
    // belongs to the system's text.
    EXPECT_NE(std::string(missing.what()).find("\nSystem message : The system cannot find the file specified.\r\n"),
              std::string::npos);

    // The handle was opened with KEY_READ, so writing fails. This error has system code 0, and
    // therefore the message has no system line.
    Error denied = caught([&] { reader.set("Friendly", REG_SZ, reinterpret_cast<const BYTE*>("x"), 2); });
    EXPECT_EQ(denied.code(), SettingValueFailed);
    EXPECT_EQ(denied.systemError(), 0u);
    EXPECT_EQ(std::string(denied.what()).find("System message"), std::string::npos);
}

std::vector<std::string> names(const Key& key) {
    std::vector<std::string> result;
    // An iterator starts on the first subkey, or at its end if there is none, so the loop is fine
    // for an empty key.
    for (Key::SubkeyIter it(key); !it.atEnd(); ++it) result.push_back(it.name());
    return result;
}

TEST(WinRegistry, SubkeyIteration) {
    Key list(HKEY_CURRENT_USER, std::string(kPairing) + "\\Private WLAN Devices", true, KEY_ALL_ACCESS);
    Key::SubkeyIter none(list);
    EXPECT_TRUE(none.atEnd());
    EXPECT_TRUE(names(list).empty());

    // Each Key is a temporary: it creates the subkey and closes it at once, and the subkey stays.
    for (const char* mac : {"00:01:02:03:04:05", "00:01:02:03:04:06"})
        Key(HKEY_CURRENT_USER, std::string(kPairing) + "\\Private WLAN Devices\\" + mac, true, KEY_ALL_ACCESS);
    EXPECT_EQ(names(list), (std::vector<std::string>{"00:01:02:03:04:05", "00:01:02:03:04:06"}));
}

TEST(WinRegistry, ASubkeyAddedDuringTheIterationDoesNotBreakIt) {
    const std::string listPath = std::string(kPairing) + "\\Corporate WLAN Devices";
    Key list(HKEY_CURRENT_USER, listPath, true, KEY_ALL_ACCESS);
    Key(HKEY_CURRENT_USER, listPath + "\\BB", true, KEY_ALL_ACCESS);
    Key(HKEY_CURRENT_USER, listPath + "\\CC", true, KEY_ALL_ACCESS);
    std::vector<std::string> seen;
    // Starts with BB and CC in place and stands on "BB", which is noted before the next key is
    // added.
    Key::SubkeyIter it(list);
    seen.push_back(it.name());
    // A name sorted before the current one, added meanwhile, neither repeats
    // "BB" nor hides "CC".
    Key(HKEY_CURRENT_USER, listPath + "\\AA:AA:AA:AA:AA:AA", true, KEY_ALL_ACCESS);
    for (++it; !it.atEnd(); ++it) seen.push_back(it.name());
    EXPECT_EQ(seen, (std::vector<std::string>{"BB", "CC"}));
    // An iteration begun afterwards does see the new key, so its absence above comes from the
    // iterator and not from a failed creation.
    EXPECT_EQ(names(list), (std::vector<std::string>{"AA:AA:AA:AA:AA:AA", "BB", "CC"}));

    // Subkeys that go away meanwhile neither fail the iteration nor stop it
    // short: it walks the names it began with.
    Key::SubkeyIter shrinking(list);
    // With a null name RegDeleteTree removes what is below the key and leaves the key itself, so
    // the handle in list stays usable for the last check.
    RegDeleteTreeA(list.handle(), nullptr);
    std::vector<std::string> walked;
    EXPECT_NO_THROW(for (; !shrinking.atEnd(); ++shrinking) walked.push_back(shrinking.name()));
    EXPECT_EQ(walked, (std::vector<std::string>{"AA:AA:AA:AA:AA:AA", "BB", "CC"}));
    EXPECT_TRUE(names(list).empty());
}

}  // namespace
