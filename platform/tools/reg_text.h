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

#include "reg_key_name.h"

namespace regtool {

// Writes the key with all its subkeys; false (with a message) when the key
// cannot be read.
bool exportKey(const KeyName& key, std::ostream& out, std::string& error);

// Applies a text form as one transaction; false with a message naming the
// line on the first error, and then nothing of the file is applied.
bool importText(std::istream& in, std::string& error);

// One value in the text form's notation (after the "=").
std::string formatValue(DWORD type, const std::string& data);

}  // namespace regtool
