// How the address book's commands fail.
#pragma once

#include "vcardstore/CommandException.h"

namespace wab {

// Failed uploads carry 1310 and failed reads 1311; 1312 means there is no store to use, 1313 that
// it was not opened first.
inline constexpr int kErrorSave = 1310;
inline constexpr int kErrorRead = 1311;
inline constexpr int kErrorNotAvailable = 1312;
inline constexpr int kErrorNotOpened = 1313;

using CommandException = vcardstore::CommandException;
using WABContactSaveException = ContactSaveException;
using WABContactReadException = ContactReadException;

}  // namespace wab
