// How the temporary store's commands fail: 1600 for the store file, 1612
// for a command in the wrong state.
#pragma once

#include <string>

#include "core/CommandException.h"

namespace temporary_storage {

inline constexpr int kErrorStoreFile = 1600;
inline constexpr int kErrorNotOpened = 1612;

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace temporary_storage
