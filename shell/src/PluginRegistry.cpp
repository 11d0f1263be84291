/*
 * Reads the plug-in subkeys with narrow access rights: the parent key is opened for enumeration
 * only, each subkey for querying values only. Callers get the raw Windows result codes and close
 * the keys themselves.
 */
#include "PluginRegistry.h"

#include <algorithm>

#include "common/VBGoodies.h"

namespace kalmora {
namespace {

const std::string kPluginsKey = "Software\\Norvane\\Kalmora\\Plugins";
constexpr DWORD kNameChars = 256;

}  // namespace

LONG Plugins::OpenPluginsKey(HKEY& key) const {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginsKey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key);
}

LONG Plugins::EnumeratePluginKey(HKEY pluginsKey, DWORD index, std::string& name) const {
    name.assign(kNameChars, '\0');
    // Goes in as the buffer size with room for the NUL and comes back as the length without it, to
    // which the name is then cut.
    DWORD length = kNameChars;
    char keyClass[kNameChars] = {};
    DWORD classLength = kNameChars;
    const LONG result =
        RegEnumKeyExA(pluginsKey, index, name.data(), &length, nullptr, keyClass, &classLength, nullptr);
    name.resize(result == ERROR_SUCCESS || result == ERROR_MORE_DATA ? std::min(length, kNameChars) : 0);
    return result;
}

LONG Plugins::OpenPluginKey(const std::string& name, HKEY& key) const {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kPluginsKey + "\\" + name).c_str(), 0, KEY_QUERY_VALUE, &key);
}

bool Plugins::QueryPluginValues(HKEY pluginKey, std::string& controlName, std::string& helpText) const {
    controlName.clear();
    helpText.clear();
    if (!views::RegQueryString(pluginKey, "ControlName", 255, controlName)) return false;
    std::string helpFile;
    std::int32_t context = 0;
    if (views::RegQueryPathValue(pluginKey, "HelpFile", helpFile) && !helpFile.empty()) {
        helpText = helpFile;
        // File "a.chm" with context 12 gives "a.chm", a NUL and "12". The NUL is appended as a
        // one-character string because a "\0" literal would add nothing.
        if (views::ReadRegDword(pluginKey, "HelpContextID", context))
            helpText += std::string(1, '\0') + std::to_string(context);
    }
    return true;
}

}  // namespace kalmora
