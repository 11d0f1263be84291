/*
 * Keeps the pairing records of handsets in the registry and prepares the texts shown and typed
 * around them. Each record is a subkey holding values such as "Friendly" and "PIN";
 * ReadRegistryTable turns a whole list of them into a table, and the other registry functions work
 * on one record in the current user's hive. A PIN is encrypted with DPAPI before it is written and
 * decrypted on reading, and one found as plain text is rewritten in protected form. The remaining
 * functions are plain string work without shared state, with formatMac repeating formatMacPass
 * until the text settles.
 */
#include "logic/moreHelpers.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/dpapi.h"
#include "platform/system.h"

namespace pellion::registration {
namespace {

std::string fullPath(const std::string& path, const std::string& subpath) {
    return std::string(kBorealisKey) + "\\" + path + "\\" + subpath;
}

// Opens for writing, creating the key when it is missing.
bool openForWriting(const std::string& keyPath, platform::UniqueKey& key) {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_WRITE, key.out()) == ERROR_SUCCESS) return true;
    return RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, key.out(), nullptr) == ERROR_SUCCESS;
}

std::vector<std::string> subkeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[261] = {};
        // Must be set again on each pass, because RegEnumKeyExA replaces it with the length of the
        // name it returned. The loop ends on the first result other than success, which is
        // normally the end of the list.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(TrimAtNul(std::string(name, sizeof name)));
    }
    return names;
}

// Fills the value columns of one row; false when the table needs one more
// column to hold them.
bool fillRow(HKEY key, RegistryTable& table, std::size_t row) {
    for (DWORD index = 0;; ++index) {
        char name[256] = {};
        DWORD nameSize = sizeof name;
        std::vector<BYTE> data(4095);
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
        const std::string valueName(name, nameSize);
        // A value name seen in an earlier row reuses its column, so equal names line up across
        // handsets. A new name claims the first column whose header is still empty; column 0 is
        // left out of that search because it holds the MAC.
        int column = tableColumn(table, valueName);
        if (column < 0) {
            for (std::size_t c = 1; c < table.size(); ++c)
                if (table[c][0].empty()) {
                    table[c][0] = valueName;
                    column = static_cast<int>(c);
                    break;
                }
        }
        if (column < 0) return false;
        const auto* bytes = reinterpret_cast<const char*>(data.data());
        const std::size_t length = std::min<std::size_t>(dataSize, data.size());
        // The stored size of a registry string normally includes its terminating NUL, so the cell
        // is cut at the first one, or at the end of the data if there is none.
        table[column][row] = std::string(bytes, std::find(bytes, bytes + length, '\0'));
    }
    return true;
}

bool protect(const std::string& pin, std::vector<BYTE>& blob) {
    std::vector<BYTE> bytes(pin.begin(), pin.end());
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB out;
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt. On failure the
    // blob stays as the caller passed it.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    // DPAPI allocates the output and leaves freeing it to the caller through LocalFree. The owner
    // is set up before the copy so that the buffer is released even if the assignment throws.
    std::unique_ptr<BYTE, decltype(&LocalFree)> owned(out.pbData, &LocalFree);
    blob.assign(out.pbData, out.pbData + out.cbData);
    return true;
}

std::string unprotect(std::vector<BYTE>& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out;
    // A failure gives an empty string, which callers cannot tell from a stored empty PIN.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    std::unique_ptr<BYTE, decltype(&LocalFree)> owned(out.pbData, &LocalFree);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

// Lower-case digits are not accepted; formatMacPass converts its text to upper case first.
bool isHexDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }

}  // namespace

int tableColumn(const RegistryTable& table, const std::string& header) {
    for (std::size_t c = 0; c < table.size(); ++c)
        if (!header.empty() && table[c][0] == header) return static_cast<int>(c);
    return -1;
}

RegistryTable ReadRegistryTable(HKEY hive, const std::string& path) {
    // Starts with three columns and begins again with one more whenever a value name finds no free
    // column. Handsets with "Friendly", "PIN" and "protected" need four with the MAC: the first
    // pass stops at the third name, the second holds them all.
    for (std::size_t columns = 3;; ++columns) {
        RegistryTable table(columns, std::vector<std::string>(1));
        table[0][0] = "MAC";
        platform::UniqueKey list;
        // A missing list gives three columns with only the header row, so callers can rely on
        // table[0][0] in any case.
        if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, list.out()) != ERROR_SUCCESS) return table;
        const auto names = subkeyNames(list);
        for (auto& column : table) column.resize(names.size() + 1);
        bool fits = true;
        for (std::size_t row = 1; row <= names.size() && fits; ++row) {
            // The MAC is entered before the subkey is opened. A handset whose key cannot be opened
            // therefore still has its row, with the other cells empty.
            table[0][row] = names[row - 1];
            platform::UniqueKey handset;
            if (RegOpenKeyExA(hive, (path + "\\" + names[row - 1]).c_str(), 0, KEY_READ, handset.out()) !=
                ERROR_SUCCESS)
                continue;
            fits = fillRow(handset, table, row);
        }
        if (fits) return table;
    }
}

RegistryTable ReadUserRegistryTable(const std::string& path, const std::string& key) {
    // The path counts from the hive itself; kBorealisKey is not put in front as fullPath does for
    // the functions below.
    return ReadRegistryTable(HKEY_CURRENT_USER, path + "\\" + key);
}

void SetUserRegValue(const std::string& path, const std::string& subpath, const std::string& valueName,
                     const std::string& text) {
    platform::UniqueKey key;
    if (!openForWriting(fullPath(path, subpath), key)) return;
    // The size includes the terminating NUL, as REG_SZ requires. A failed write is not reported to
    // the caller.
    RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

void SetUserRegPin(const std::string& path, const std::string& subpath, const std::string& pin) {
    std::vector<BYTE> blob;
    // Protecting comes before opening, so a failure here does not leave a newly created key
    // without a PIN.
    if (!protect(pin, blob)) return;  // never stored in the clear
    platform::UniqueKey key;
    if (!openForWriting(fullPath(path, subpath), key)) return;
    RegSetValueExA(key, "PIN", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
}

bool ReplaceUserRegPin(const std::string& path, const std::string& subpath, const std::string& pin) {
    platform::UniqueKey key;
    // Opens without creating: a handset that is not registered gives false and no record appears.
    // The old PIN stays in place until the final write succeeds.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, fullPath(path, subpath).c_str(), 0, KEY_WRITE, key.out()) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> blob;
    if (!protect(pin, blob)) return false;  // never stored in the clear
    return RegSetValueExA(key, "PIN", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
}

void DeleteUserRegPin(const std::string& path, const std::string& subpath) {
    platform::UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, fullPath(path, subpath).c_str(), 0, KEY_WRITE, key.out()) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, "PIN");
}

std::string ReadUserRegPin(const std::string& path, const std::string& subpath) {
    std::string pin;
    bool plain = false;
    {
        platform::UniqueKey key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, fullPath(path, subpath).c_str(), 0, KEY_READ, key.out()) !=
            ERROR_SUCCESS)
            return {};
        DWORD type = 0, size = 0;
        // The first query only asks for the size, the second fetches the data. A value of size 0
        // skips the second query and goes on with an empty buffer.
        if (RegQueryValueExA(key, "PIN", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
        std::vector<BYTE> data(size);
        if (size > 0 && RegQueryValueExA(key, "PIN", nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return {};
        data.resize(size);
        if (type == REG_BINARY) return unprotect(data);
        if (type != REG_SZ) return {};
        const auto* bytes = reinterpret_cast<const char*>(data.data());
        pin.assign(bytes, std::find(bytes, bytes + data.size(), '\0'));
        plain = true;
    }
    // Runs after the block above has closed the reading handle. The PIN is written back as
    // REG_BINARY, so the next read takes the unprotect branch.
    if (plain) SetUserRegPin(path, subpath, pin);
    return pin;
}

void DeleteRegisteredDevice(const std::string& path, const std::string& subpath) {
    const std::string keyPath = fullPath(path, subpath);
    {
        platform::UniqueKey key;
        // The inner block closes this handle before the whole key is deleted below. An
        // unregistered device returns here with nothing changed.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_WRITE, key.out()) != ERROR_SUCCESS) return;
        RegDeleteValueA(key, "Friendly");
        RegDeleteValueA(key, "protected");
    }
    // With its remaining values, the protected PIN among them.
    RegDeleteTreeA(HKEY_CURRENT_USER, keyPath.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, keyPath.c_str());
}

std::string TrimAtNul(const std::string& text) {
    // Without a NUL, find gives npos and the whole text is kept. "  Desk " followed by a NUL and
    // leftovers is first cut to "  Desk " and then trimmed to "Desk". Only blanks are trimmed, not
    // tabs, and a text of blanks becomes empty.
    std::string cut = text.substr(0, text.find('\0'));
    const auto first = cut.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return cut.substr(first, cut.find_last_not_of(' ') - first + 1);
}

std::string MakeTranslationKey(const std::string& text) {
    std::string key;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == ' ') {
            key += '_';
            continue;
        }
        // Letters, digits and the underscore (95) remain. The last range also drops every byte of
        // a non-ASCII UTF-8 character, so such a letter vanishes whole. "E-Mail (work):" becomes
        // "EMail_work".
        const bool removed = (code >= 33 && code <= 47) || (code >= 58 && code <= 64) || (code >= 91 && code <= 94) ||
                             code == 96 || code >= 123;
        if (!removed) key += c;
    }
    return key;
}

bool HasRealListItems(const std::vector<std::string>& rowTexts, const std::string& placeholder) {
    if (rowTexts.empty()) return false;
    // A single row may be the placeholder of an empty list; from two rows on the texts are not
    // looked at.
    if (rowTexts.size() == 1) return !rowTexts[0].empty() && rowTexts[0] != placeholder;
    return true;
}

std::string formatMacPass(const std::string& text, int& colonsInserted) {
    std::string s = text;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    colonsInserted = 0;
    // Counts from 1, so positions 3, 6, 9, 12 and 15 are the colons of a 17-character address. The
    // size is read anew each time because the text grows and shrinks: "00013E000001" gains five
    // colons and ends as "00:01:3E:00:00:01". "00" gets no trailing colon.
    for (std::size_t i = 1; i <= 17 && i <= s.size(); ++i) {
        const char c = s[i - 1];
        if (i % 3 == 0) {
            if (c != ':') {
                s.insert(i - 1, 1, ':');
                ++colonsInserted;
            }
        } else if (!isHexDigit(c)) {
            // Removes every occurrence of the character, not just this one. The character that
            // moves into this position is not examined in this pass, which is why formatMac
            // repeats it. In "00-01" a colon goes in before the dash, then the dash is removed,
            // leaving "00:01".
            s.erase(std::remove(s.begin(), s.end(), c), s.end());
        }
    }
    if (s.size() > 17) s.resize(17);
    return s;
}

std::string formatMac(const std::string& text, int& colonsInserted) {
    std::string current = text;
    colonsInserted = 0;
    for (int pass = 0; pass < kMacFormatPassLimit; ++pass) {
        int inserted = 0;
        std::string next = formatMacPass(current, inserted);
        if (next == current) break;
        // Holds the count of the last pass that changed the text, not a sum. The closing pass that
        // changes nothing breaks out before this line, so the five colons of a bare address are
        // still reported.
        colonsInserted = inserted;
        current = std::move(next);
    }
    return current;
}

bool sameMac(const std::string& a, const std::string& b) {
    // Equal lengths are checked first because std::equal reads as many characters from b as a has.
    // Only letter case is ignored; "00:01" and "0001" differ.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

}  // namespace pellion::registration
