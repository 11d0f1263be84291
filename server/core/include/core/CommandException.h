// Exceptions with which commands are refused or fail.
#pragma once

#include <stdexcept>
#include <string>

namespace abstract {

class CommandException : public std::runtime_error {
public:
    explicit CommandException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace abstract

namespace drv {

// The code becomes the failed command's LastErrorCode; each driver derives
// its own class with its own codes.
class CommandException : public abstract::CommandException {
public:
    CommandException(const std::string& message, int code) : abstract::CommandException(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Codes of the framework itself.
inline constexpr int kErrorStandardException = 1000;
inline constexpr int kErrorUnknownException = 1002;
inline constexpr int kErrorAborted = 1003;

}  // namespace drv
