// How the KTL 500 commands fail: 1500 + the phone's status, 1520 for a
// command in the wrong state, 1550 for an entry that is not one row, 1551
// when the phone does not answer in time.
#pragma once

#include <string>

#include "core/CommandException.h"

namespace ktl500 {

inline constexpr int kErrorBase = 1500;
inline constexpr int kErrorNotOpenOnPhone = 1501;
inline constexpr int kErrorState = 1520;
inline constexpr int kErrorParse = 1550;
inline constexpr int kErrorTimeOut = 1551;

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace ktl500
