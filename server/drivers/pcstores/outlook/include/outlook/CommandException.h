// How the contacts folder's commands fail.
#pragma once

#include <stdexcept>
#include <string>

#include "core/CommandException.h"

namespace outlook {

inline constexpr int kErrorSave = 1210;
inline constexpr int kErrorRead = 1211;
inline constexpr int kErrorNotAvailable = 1212;
inline constexpr int kErrorNotOpened = 1213;

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace outlook

class ContactReadException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ContactSaveException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
