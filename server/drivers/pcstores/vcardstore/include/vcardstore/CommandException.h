// How the commands of a vCard store fail: the store's own codes, carried
// by one exception class, and the two failures of its access object.
#pragma once

#include <stdexcept>
#include <string>

#include "core/CommandException.h"

namespace vcardstore {

class CommandException : public drv::CommandException {
public:
    CommandException(const std::string& message, int code) : drv::CommandException(message, code) {}
};

}  // namespace vcardstore

class ContactReadException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ContactSaveException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
