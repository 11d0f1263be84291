/*
 * Splits a key name at its first backslash, matches the part before it against the known roots
 * without regard to case, and returns that root with the remaining path, or nothing when the root
 * is unknown.
 */
#include "reg_key_name.h"

#include <strings.h>

namespace regtool {

std::optional<KeyName> parseKeyName(const std::string& text) {
    struct Root {
        const char* shortName;
        const char* longName;
        HKEY key;
    };
    const Root roots[] = {{"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                          {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                          {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
    const auto slash = text.find('\\');
    const std::string head = text.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : text.substr(slash + 1);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    for (const auto& root : roots) {
        if (::strcasecmp(head.c_str(), root.shortName) == 0 || ::strcasecmp(head.c_str(), root.longName) == 0)
            return KeyName{root.key, root.longName, path};
    }
    return std::nullopt;
}

}  // namespace regtool
