// The registry's text form, like the original platform's .reg files:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Norvane\Kalmora]
//   "SelectedPlugin"="wlanxvk"
//   "Width"=dword:00000320
//   "PIN"=hex:01,00,ff
//   @="default value"
//
// Texts are UTF-8 with \ and " escaped; a text value that is not one
// NUL-terminated line is written as hex(1): so that it comes back exactly.
// On import, [-KEY] deletes a key with its subkeys and "name"=- a value.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "reg_key_name.h"

namespace regtool {

// A key's values (name, type, data) in their order and its subkeys' names.
struct KeyContents {
    std::vector<std::pair<std::string, std::pair<DWORD, std::string>>> values;
    std::vector<std::string> subkeys;
};

// Reads all of an open key, whatever the size of its values.
LONG readKey(HKEY key, KeyContents& contents);

// What a failed registry call says to a person: the store and the system's
// reason where a store failed, else the error.
std::string failureText(LONG rc);

// Writes the key with all its subkeys; false (with a message) when the key
// cannot be read.
bool exportKey(const KeyName& key, std::ostream& out, std::string& error);

// Applies a text form as one transaction; false with a message naming the
// line on the first error, and then nothing of the file is applied.
bool importText(std::istream& in, std::string& error);

// One value in the text form's notation (after the "=").
std::string formatValue(DWORD type, const std::string& data);

}  // namespace regtool
