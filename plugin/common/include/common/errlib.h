// The error store: a procedure that other code calls keeps the error it
// caught (StoreError), goes on to its exit and raises it there again as
// error 9000 (RaiseStoredError), so that the error climbs procedure by
// procedure, its source listing each one, until a handler reports it.
#pragma once

#include <cstdint>
#include <string>

#include "common/RuntimeError.h"

namespace views {

enum class KeepError { Drop, Keep };
enum class ErrorMessageBox { None, Show };

// The title in the store's debugger lines and message box; each deliverable
// sets its own name at start.
void setApplicationTitle(std::string title);
const std::string& applicationTitle();

void StoreError(const RuntimeError& error, const std::string& procedureName, const std::string& objectName,
                KeepError keep, ErrorMessageBox messageBox = ErrorMessageBox::None);

// Throws the kept error as 9000 and forgets it; does nothing when none is kept.
void RaiseStoredError();

// Whether an error is kept (number not 0), and its parts, for callers that
// look before raising.
bool HasStoredError();

// "0x" and eight upper-case hexadecimal digits.
std::string FormatErrorCode(std::int32_t number);

// One line: object->procedure err:0x...,src:... (lines joined by "->"),desc:...
std::string ErrorSummary(const RuntimeError& error, const std::string& procedureName, const std::string& objectName);

}  // namespace views
