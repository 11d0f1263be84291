// The settings stores as files: a whole store saved as a new file, and
// which store failed and why.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/registry.h"

// Writes a copy of the whole store of HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE (no other key) as a new settings store file, taken as
// one snapshot with every committed write in it. ERROR_ALREADY_EXISTS when
// the file (or a log of a store by that name) exists; ERROR_FILE_NOT_FOUND
// when the store was never made.
LONG RegSaveKeyA(HKEY key, LPCSTR file, SECURITY_ATTRIBUTES* security);

namespace platform {

// The store file and the reason (SQLite's and the system's) behind the
// last registry call of this thread that failed on a store: a damaged
// store (ERROR_BADDB), one that cannot be read or written. Nothing after a
// call that did not fail on a store.
struct RegistryStoreProblem {
    std::filesystem::path store;
    std::string reason;
};
std::optional<RegistryStoreProblem> lastRegistryStoreProblem();

}  // namespace platform
