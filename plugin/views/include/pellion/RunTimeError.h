// A run-time error of the plug-in: a number, a description and the source
// it came from, as the error reporter shows them. A failed call into the
// address-book server carries the server's result code.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/text.h"

namespace pellion {

class RunTimeError : public std::runtime_error {
public:
    static constexpr LONG kSubscriptOutOfRange = 9;
    static constexpr LONG kObjectNotSet = 91;

    RunTimeError(LONG number, std::u16string description, std::u16string source)
        : std::runtime_error(platform::utf16ToUtf8(description)),
          number_(number),
          description_(std::move(description)),
          source_(std::move(source)) {}

    LONG number() const { return number_; }
    const std::u16string& description() const { return description_; }
    const std::u16string& source() const { return source_; }

private:
    LONG number_;
    std::u16string description_;
    std::u16string source_;
};

}  // namespace pellion
