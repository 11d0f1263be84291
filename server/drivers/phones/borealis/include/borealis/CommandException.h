// How the Borealis commands fail: 1051 for a command in the wrong state,
// 1811 for the application server, 1821 and 1822 for a transfer it
// reported as failed.
#pragma once

#include <string>

#include "core/CommandException.h"

namespace borealis {

inline constexpr int kErrorNotOpened = 1051;
inline constexpr int kErrorServer = 1811;
inline constexpr int kErrorDownload = 1821;
inline constexpr int kErrorUpload = 1822;

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace borealis
