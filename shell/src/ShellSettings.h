// What Kalmora keeps per user: the window geometry (GeometrySettings) and
// the plug-in shown last (GeneralSettings). Each load or save opens the
// keys afresh; every failure falls back to the defaults.
#pragma once

#include <string>

namespace kalmora {

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

struct WindowPosition {
    double left = 0, top = 0, width = 0, height = 0;  // twips, the whole window
};

class GeometrySettings {
public:
    // Position and size are written only for a normal window.
    void SaveSettings(double navigationTreeWidth, WindowState state, const WindowPosition& position) const;
    // screenWidth and screenHeight in twips.
    WindowPosition LoadPositions(double screenWidth, double screenHeight) const;
    // Tree width (pixels) and state for a window of this client width.
    void LoadSettings(double& navigationTreeWidth, WindowState& state, double clientWidth) const;
    static double DefaultNavigationTreeWidth(double clientWidth) { return clientWidth / 4; }
    static WindowState DefaultWindowState() { return WindowState::Normal; }
};

class GeneralSettings {
public:
    void SaveSettings(const std::string& selectedPlugin) const;
    std::string LoadSettings() const;
    static std::string DefaultSelectedPlugin() { return {}; }
};

}  // namespace kalmora
