// Finds the plug-ins registered under the machine key, creates and
// initialises each for the window, and counts what went wrong with them, so
// that the window can tell why none can be shown. A failure of one plug-in
// never keeps the next one from loading.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PluginControl.h"
#include "PluginRegistry.h"
#include "common/RuntimeError.h"
#include "platform/com.h"

namespace kalmora {

inline constexpr std::int32_t kErrNoComponentsFound = views::kAutomationErrorBase + 1000;
inline constexpr std::int32_t kErrNoComponentsLoaded = views::kAutomationErrorBase + 1001;
inline constexpr std::int32_t kErrNoComponentsInitialized = views::kAutomationErrorBase + 1002;
inline constexpr std::int32_t kErrNoComponentsCorrectlyInstalled = views::kAutomationErrorBase + 1003;
inline constexpr std::int32_t kErrComponentNotInitialized = views::kAutomationErrorBase + 2000;
inline constexpr std::int32_t kErrUnloadComponent = views::kAutomationErrorBase + 2001;
inline constexpr std::int32_t kErrNoSuchControl = 730;
inline constexpr std::int32_t kErrNoSuchControlName = 728;
inline constexpr std::int32_t kErrDuplicateControl = 727;

enum class NoComponentReason { NoneRegistered = 0, NoneLoaded = 1, NoneInitialised = 2, NoneCorrectlyInstalled = 3 };

class PluginLoader {
public:
    // What a plug-in is given: the window's automation object for cp_init
    // and the area its widget lives in.
    struct Host {
        IDispatch* mainWindow = nullptr;
        QWidget* container = nullptr;
    };
    // A created and initialised plug-in with the tree node cp_init returned.
    struct Loaded {
        std::unique_ptr<PluginControl> control;
        platform::ComPtr<IDispatch> node;
    };
    // The window's part: keep takes the plug-in (it counts as loaded from
    // then on); announce offers it to the rest of the window and may fail.
    struct Hosting {
        std::function<PluginControl&(const PluginData&, Loaded)> keep;
        std::function<void(const PluginData&, PluginControl&)> announce;
    };

    PluginLoader() = default;
    explicit PluginLoader(Host host) : host_(host) {}

    // Every registered plug-in with a control name; an entry without one is
    // counted. Throws "No components found" or "No components correctly
    // installed" when none is left.
    std::vector<PluginData> LoadPluginsData();
    // Creates and initialises each plug-in of the list and hands it to the
    // window; throws "No components were loaded" or "... initialized" when
    // the window got none.
    void AddPlugins(const std::vector<PluginData>& list, const Hosting& hosting);
    // One plug-in created and its cp_init called; throws +2001 when it asks
    // not to be loaded, +2000 for any other failure of its initialisation,
    // and the creation's own error when it could not be made.
    Loaded AddAndInitializePlugin(const PluginData& entry);

    // Why the window shows no plug-in after a loading error; none for an
    // error that is no loading outcome.
    static std::optional<NoComponentReason> reasonFor(std::int32_t number);

    int registryErrors() const { return registryErrors_; }
    int componentsNotLoaded() const { return componentsNotLoaded_; }
    int componentsNotInitialized() const { return componentsNotInitialized_; }

private:
    void countFailure(const PluginData& entry, const views::RuntimeError& error);

    Host host_;
    std::set<std::string> names_;
    int registryErrors_ = 0;
    int componentsNotLoaded_ = 0;
    int componentsNotInitialized_ = 0;
};

}  // namespace kalmora
