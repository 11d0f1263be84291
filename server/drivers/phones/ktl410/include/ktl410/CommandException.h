// How the KTL 410/420 commands fail: 1410 to 1415 for the transfer file,
// 1420 for a command in the wrong state, 1421 for entries left unwritten.
#pragma once

#include <string>

#include "core/CommandException.h"

namespace ktl {

inline constexpr int kErrorOpenFile = 1410;
inline constexpr int kErrorNoPath = 1413;
inline constexpr int kErrorBadPath = 1414;
inline constexpr int kErrorParse = 1415;
inline constexpr int kErrorState = 1420;
inline constexpr int kErrorWrite = 1421;

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace ktl
