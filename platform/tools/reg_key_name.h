// Registry key names as people write them: a root (HKCU, HKEY_CURRENT_USER,
// HKLM, HKCR and their long forms) and a path.
#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"

namespace regtool {

struct KeyName {
    HKEY root;
    std::string rootName;  // the long form, for output
    std::string path;      // without a leading backslash; empty for the root
    std::string full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

std::optional<KeyName> parseKeyName(const std::string& text);

}  // namespace regtool
