// How the address book's commands fail.
#pragma once

#include <stdexcept>
#include <string>

#include "core/CommandException.h"

namespace wab {

inline constexpr int kErrorSave = 1310;
inline constexpr int kErrorRead = 1311;
inline constexpr int kErrorNotAvailable = 1312;
inline constexpr int kErrorNotOpened = 1313;

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

class WABContactSaveException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WABContactReadException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace wab
