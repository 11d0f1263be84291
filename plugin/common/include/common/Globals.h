// The settings functions of the user-interface deliverables: machine and
// per-user values under "Software\Norvane\Borealis\<section>", the location
// of the translation file, the busy cursor, and the folding of registry
// bytes into an integer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/oleauto.h"
#include "platform/types.h"

namespace views {

// A REG_SZ value as text, a REG_DWORD value as a 32-bit integer, another
// type as Empty; a missing key or value, or one without data, as the
// default.
platform::Variant GetMachineSetting(const std::string& section, const std::string& valueName,
                                    const platform::Variant& defaultValue);
platform::Variant GetUserSetting(const std::string& section, const std::string& valueName,
                                 const platform::Variant& defaultValue);
// Creates the section when needed; writes REG_SZ.
void SaveUserSetting(const std::string& section, const std::string& valueName, const std::string& value);

// The translation directory under "SOFTWARE\Norvane\borealis"; fileName
// becomes the value "kalmora.utx" (empty when it cannot be read). When the
// key or the directory cannot be read: the empty text, fileName unchanged.
std::string GetLocalisationPath(std::string& fileName);

// The hourglass: shown from the first push to the matching last pop. A pop
// without a push changes nothing.
enum class Busy { Off, On };
void SetBusyCursor(Busy busy);
int busyCursorDepth();

// Pushes on construction, pops on destruction, so that every path out of an
// operation pops what it pushed.
class BusyCursor {
public:
    BusyCursor() { SetBusyCursor(Busy::On); }
    ~BusyCursor() { SetBusyCursor(Busy::Off); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The first count bytes (at most 4), the first the least significant, as a
// signed 32-bit integer: the bytes of a REG_DWORD.
std::int32_t BytesToLong(const std::vector<BYTE>& bytes, std::size_t count);

}  // namespace views
