// Exceptions of the driver framework: unknown or duplicate devices.
#pragma once

#include <stdexcept>
#include <string>

namespace abstract {

class DriverException : public std::runtime_error {
public:
    explicit DriverException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace abstract

namespace drv {

class DriverException : public abstract::DriverException {
public:
    using abstract::DriverException::DriverException;
};

}  // namespace drv
