// The plug-ins registered under the machine key
// "Software\Norvane\Kalmora\Plugins": one subkey per plug-in, named by the
// ProgID of its control, with "ControlName" and the optional "HelpFile" and
// "HelpContextID".
#pragma once

#include <string>

#include "platform/registry.h"

namespace kalmora {

struct PluginData {
    std::string PluginName;   // the ProgID
    std::string ControlName;
    std::string HelpFile;     // help file, NUL, context; or the file alone
};

class Plugins {
public:
    LONG OpenPluginsKey(HKEY& key) const;
    // The index-th subkey name; name is resized to the name's length.
    LONG EnumeratePluginKey(HKEY pluginsKey, DWORD index, std::string& name) const;
    LONG OpenPluginKey(const std::string& name, HKEY& key) const;
    // False when "ControlName" is missing or no text.
    bool QueryPluginValues(HKEY pluginKey, std::string& controlName, std::string& helpText) const;
    LONG ClosePluginKey(HKEY key) const { return RegCloseKey(key); }
    LONG ClosePluginsKey(HKEY key) const { return RegCloseKey(key); }
};

}  // namespace kalmora
