/*
 * Turns registry entries into running plug-ins and sums up the failures. LoadPluginsData yields
 * the list that AddPlugins walks; each entry is created and initialised, then passed to the
 * window's keep and announce callbacks. Errors of single plug-ins are caught and counted, and only
 * an empty outcome is thrown to the caller. The counters and the set of kept names belong to the
 * loader and are not reset between calls.
 */
#include "PluginLoader.h"

#include "ShellTrace.h"
#include "common/errlib.h"

namespace kalmora {
std::vector<PluginData> PluginLoader::LoadPluginsData() {
    std::vector<PluginData> list;
    const Plugins registry;
    HKEY pluginsKey = nullptr;
    if (registry.OpenPluginsKey(pluginsKey) == ERROR_SUCCESS) {
        std::string name;
        for (DWORD index = 0;; ++index) {
            const LONG result = registry.EnumeratePluginKey(pluginsKey, index, name);
            // ERROR_MORE_DATA concerns this one subkey, so the enumeration goes on; any other
            // failure, including the normal end of the list, stops it.
            if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) break;
            HKEY pluginKey = nullptr;
            // A subkey that can't be opened is skipped without raising registryErrors_.
            if (registry.OpenPluginKey(name, pluginKey) != ERROR_SUCCESS) continue;
            std::string controlName, helpText;
            if (registry.QueryPluginValues(pluginKey, controlName, helpText))
                list.push_back({name, controlName, helpText});
            else
                ++registryErrors_;
            registry.ClosePluginKey(pluginKey);
        }
        registry.ClosePluginsKey(pluginsKey);
    }
    if (!list.empty()) return list;
    // Two subkeys that both lack a usable ControlName leave an empty list and a count of 2, which
    // gives this error; with no counted entry the one below is thrown.
    if (registryErrors_ > 0)
        throw views::RuntimeError(kErrNoComponentsCorrectlyInstalled, "No components correctly installed");
    throw views::RuntimeError(kErrNoComponentsFound, "No components found in the registry");
}

void PluginLoader::AddPlugins(const std::vector<PluginData>& list, const Hosting& hosting) {
    WriteTrace("ENTER frmMain.AddPlugins()");
    bool anyKept = false;
    for (const auto& entry : list) {
        try {
            // The name is recorded only after keep has returned, so a plug-in that failed earlier
            // doesn't block a later entry with the same control name.
            PluginControl& control = hosting.keep(entry, AddAndInitializePlugin(entry));
            names_.insert(entry.ControlName);
            anyKept = true;
            // If this throws, the failure is counted, yet anyKept is already true and the plug-in
            // stays with the window.
            hosting.announce(entry, control);
        } catch (...) {
            countFailure(entry, views::currentError());
        }
    }
    if (!anyKept) {
        // The initialisation error needs every counted failure to be of that kind: two not
        // initialised and one not loaded end as "No components were loaded", and so does an empty
        // list.
        if (componentsNotInitialized_ > 0 && componentsNotLoaded_ == 0) {
            WriteTrace("EXIT frmMain.AddPlugins() (thru Err.Raise mc_errorNoComponentsInitialized)");
            throw views::RuntimeError(kErrNoComponentsInitialized, "No components were initialized");
        }
        WriteTrace("EXIT frmMain.AddPlugins() (thru Err.Raise mc_errorNoComponentsLoaded)");
        throw views::RuntimeError(kErrNoComponentsLoaded, "No components were loaded");
    }
    WriteTrace("EXIT frmMain.AddPlugins()");
}

void PluginLoader::countFailure(const PluginData& entry, const views::RuntimeError& error) {
    WriteTrace(views::ErrorSummary(error, "AddPlugins", "frmMain"));
    if (error.number() == kErrComponentNotInitialized) {
        ++componentsNotInitialized_;
    } else if (error.number() == kErrUnloadComponent) {
        // A plug-in that asked not to be loaded counts as not loaded, but without the extra trace
        // line of the branch below.
        ++componentsNotLoaded_;
    } else {
        WriteTrace("Component " + entry.PluginName + " could not be loaded.");
        ++componentsNotLoaded_;
    }
}

PluginLoader::Loaded PluginLoader::AddAndInitializePlugin(const PluginData& entry) {
    const std::string& name = entry.ControlName;
    WriteTrace("ENTER frmMain.AddAndInitializePlugin(strPluginName:=" + entry.PluginName + ", strControlName:=" + name +
               ")");
    Loaded loaded;
    IDispatch* node = nullptr;
    try {
        // Checked before creation, so a duplicate's object is not made at all. The comparison is
        // case-sensitive.
        if (names_.count(name))
            throw views::RuntimeError(kErrDuplicateControl, "There is already a control with the name '" + name + "'");
        loaded.control = PluginControl::create(entry.PluginName, name, host_.container);
        WriteTrace("Component " + name + " added to the frmMain.Controls collection");
        loaded.control->call("cp_init", {platform::Variant(host_.mainWindow), platform::Variant(name.c_str()),
                                         byReference(VT_DISPATCH, &node)});
        WriteTrace("Component " + name + " succesfully initialized");
    } catch (...) {
        // cp_init may have stored a node before it failed; that reference is still held by the raw
        // pointer and must be released here.
        if (node) node->Release();
        const auto error = views::currentError();
        traceError(error);
        // Without a control the failure was the duplicate name or the creation itself, and its own
        // error number is passed on.
        if (!loaded.control) {
            traceLine("EXIT frmMain.AddAndInitializePlugin() (thru Err.Raise " + std::to_string(error.number()) + ")");
            throw error;
        }
        loaded.control.reset();
        traceDetail("Component " + name + " removed from frmMain.Controls collection");
        if (error.number() == kErrUnloadComponent) {
            traceLine("EXIT frmMain.AddAndInitializePlugin() (thru Err.Raise VSErrorCodes.gc_errorUnloadComponent)");
            throw error;
        }
        traceLine("EXIT frmMain.AddAndInitializePlugin() (thru Err.Raise VSErrorCodes.gc_errorComponentNotInitialized)");
        if (error.number() == kErrComponentNotInitialized) throw error;
        // Any other error becomes +2000 with an empty description, for example a 438 from a
        // control without cp_init; the original error has already been traced.
        throw views::RuntimeError(kErrComponentNotInitialized, "");
    }
    // From here the smart pointer owns the reference that cp_init wrote to node.
    loaded.node = platform::ComPtr<IDispatch>::adopt(node);
    return loaded;
}

std::optional<NoComponentReason> PluginLoader::reasonFor(std::int32_t number) {
    switch (number) {
        case kErrNoComponentsFound: return NoComponentReason::NoneRegistered;
        case kErrNoComponentsLoaded: return NoComponentReason::NoneLoaded;
        case kErrNoComponentsInitialized: return NoComponentReason::NoneInitialised;
        case kErrNoComponentsCorrectlyInstalled:
        // This run-time error shares its reason with the registry outcome above.
        case kErrNoSuchControl: return NoComponentReason::NoneCorrectlyInstalled;
        default: return std::nullopt;
    }
}

}  // namespace kalmora
