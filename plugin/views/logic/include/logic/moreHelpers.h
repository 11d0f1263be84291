// The registration page's own module: the pairing records of the handsets
// in the current user's registry, the MAC text as the MAC box shapes it,
// and the small list and translation-key helpers of the page.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace pellion::registration {

// Under HKEY_CURRENT_USER "Software\Norvane\Borealis\": the WLAN driver of the
// address-book server reads the same lists.
inline constexpr const char* kBorealisKey = "Software\\Norvane\\Borealis";
inline constexpr const char* kPairingPath = "Pairing";
inline constexpr const char* kCorporateList = "Corporate WLAN Devices";
// A second list of the same layout that the WLAN driver reads too; the
// registration page neither shows nor writes it.
inline constexpr const char* kPrivateList = "Private WLAN Devices";

// A table of texts indexed (column, row): row 0 the headers ("MAC", then the
// value names as first met), one row per handset key after it.
using RegistryTable = std::vector<std::vector<std::string>>;

RegistryTable ReadRegistryTable(HKEY hive, const std::string& path);
RegistryTable ReadUserRegistryTable(const std::string& path, const std::string& key);
// The column of a header in a table, or -1.
int tableColumn(const RegistryTable& table, const std::string& header);

// Writes a text value under HKCU "Software\Norvane\Borealis\" path "\" subpath,
// creating the key when needed. Failures are not reported.
void SetUserRegValue(const std::string& path, const std::string& subpath, const std::string& valueName,
                     const std::string& text);
// The handset's "PIN", protected for the current user (binary value).
void SetUserRegPin(const std::string& path, const std::string& subpath, const std::string& pin);
// The same, but only into a record that exists: a handset without one gets
// none. False when nothing was written.
bool ReplaceUserRegPin(const std::string& path, const std::string& subpath, const std::string& pin);
// Removes the "PIN" of an existing record, keeping the record.
void DeleteUserRegPin(const std::string& path, const std::string& subpath);
// The handset's PIN: a protected one unprotected, a plain text one of an
// earlier version read and at once stored protected in its place; empty
// when there is none or it does not open for this user.
std::string ReadUserRegPin(const std::string& path, const std::string& subpath);
void DeleteRegisteredDevice(const std::string& path, const std::string& subpath);

std::string TrimAtNul(const std::string& text);
// The key of a design text: blanks become "_", punctuation goes.
std::string MakeTranslationKey(const std::string& text);
bool HasRealListItems(const std::vector<std::string>& rowTexts, const std::string& placeholder);

// One reformatting pass of the MAC box: upper case, a ":" before every third
// character, other characters than hexadecimal digits removed, at most 17
// characters. colonsInserted counts the colons this pass put in.
std::string formatMacPass(const std::string& text, int& colonsInserted);
// The passes repeated until the text no longer changes; bounded, so that a
// text that never settles cannot keep the box busy.
std::string formatMac(const std::string& text, int& colonsInserted);
inline constexpr int kMacFormatPassLimit = 64;

// MAC texts name the same handset without regard to letter case.
bool sameMac(const std::string& a, const std::string& b);

}  // namespace pellion::registration
