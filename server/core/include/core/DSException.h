// Exceptions of the typed data store.
#pragma once

#include <stdexcept>
#include <string>

namespace DS {

// Gives the store's errors a common base, so a caller can catch one kind or all three; each
// inherits the constructor that takes the message.
class DSException : public std::runtime_error {
public:
    explicit DSException(const std::string& message) : std::runtime_error(message) {}
};

class ETypeDefAlreadyExists : public DSException {
public:
    using DSException::DSException;
};

class ENoSuchFieldFound : public DSException {
public:
    using DSException::DSException;
};

class EEntryFieldAlreadyExists : public DSException {
public:
    using DSException::DSException;
};

}  // namespace DS
