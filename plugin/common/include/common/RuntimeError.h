// A run-time error as the user-interface code raises and traps it: a number,
// a description, the source that raised it, and an optional help file and
// context. Procedures throw it; their handlers read it as the current error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace views {

// The shell's own errors and the plug-in contract's are offsets from it.
inline constexpr std::int32_t kAutomationErrorBase = static_cast<std::int32_t>(0x80040000u);

// Numbers of the runtime's own errors that callers test for.
inline constexpr std::int32_t kErrOutOfMemory = 7;
inline constexpr std::int32_t kErrOverflow = 6;
inline constexpr std::int32_t kErrSubscriptOutOfRange = 9;
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrObjectNotSet = 91;
inline constexpr std::int32_t kErrInvalidUseOfNull = 94;
inline constexpr std::int32_t kErrDllNotLoaded = 48;
inline constexpr std::int32_t kErrDllEntryPoint = 453;
inline constexpr std::int32_t kErrMemberNotFound = 438;
inline constexpr std::int32_t kErrAutomation = 440;
inline constexpr std::int32_t kErrFormatMismatch = 461;  // a clipboard format other than the data's
inline constexpr std::int32_t kErrInternal = 51;
inline constexpr std::int32_t kErrStored = 9000;
inline constexpr std::int32_t kErrNoSuchMember = 340;      // control array element does not exist
inline constexpr std::int32_t kErrIndexOutOfBounds = 35600;
inline constexpr std::int32_t kErrElementNotFound = 35601;

class RuntimeError : public std::exception {
public:
    RuntimeError(std::int32_t number, std::string description, std::string source = {}, std::string helpFile = {},
                 std::int32_t helpContext = 0)
        : number_(number),
          description_(std::move(description)),
          source_(std::move(source)),
          helpFile_(std::move(helpFile)),
          helpContext_(helpContext) {}

    std::int32_t number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }
    const std::string& helpFile() const { return helpFile_; }
    std::int32_t helpContext() const { return helpContext_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t number_;
    std::string description_;
    std::string source_;
    std::string helpFile_;
    std::int32_t helpContext_;
};

// The error being handled, inside a catch block: a RuntimeError as it is,
// running out of memory as error 7, any other exception as error 51 with its
// text. Outside a catch block: error 0.
RuntimeError currentError();

}  // namespace views
