// How the plug-in compares and cuts entry texts: a cut to a property's
// length (in UTF-16 code units, as the server counts them) never splits a
// surrogate pair, and a length of 0 (or less) is no limit; names are matched
// after upper-casing each character by its simple Unicode mapping.
#pragma once

#include <string>

#include "platform/types.h"

namespace pellion {

std::u16string cutToLength(const std::u16string& text, LONG length);
std::u16string upperCase(const std::u16string& text);

}  // namespace pellion
