// How the contacts folder's commands fail.
#pragma once

#include "vcardstore/CommandException.h"

namespace outlook {

inline constexpr int kErrorSave = 1210;
inline constexpr int kErrorRead = 1211;
inline constexpr int kErrorNotAvailable = 1212;
inline constexpr int kErrorNotOpened = 1213;

using CommandException = vcardstore::CommandException;

}  // namespace outlook
