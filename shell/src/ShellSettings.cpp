/*
 * Stores the window geometry and the selected plug-in under the user's registry keys and reads
 * them back. Loading starts from defaults and replaces each one only with a stored value that
 * passes its range check, so a missing or odd value affects just itself. Failure to open or create
 * a key is not reported: saving then writes nothing and loading returns the defaults.
 */
#include "ShellSettings.h"

#include <cmath>

#include "platform/registry.h"
#include "common/VBGoodies.h"

namespace kalmora {
namespace {

const char* const kGeometryKey = "Software\\Norvane\\Kalmora\\Geometry";
const char* const kShellKey = "Software\\Norvane\\Kalmora";
constexpr int kSelectedPluginChars = 255;

// Whole numbers, a half going to the even neighbour.
std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

}  // namespace

void GeometrySettings::SaveSettings(double navigationTreeWidth, WindowState state,
                                    const WindowPosition& position) const {
    platform::UniqueKey key;
    if (views::CreateUserKey(kGeometryKey, 0, KEY_SET_VALUE, *key.out()) != ERROR_SUCCESS) return;
    views::WriteRegDword(key, "NavigationTreeWidth", rounded(navigationTreeWidth));
    views::WriteRegDword(key, "WindowState", static_cast<std::int32_t>(state));
    // In any other state the position isn't written, so the values from the last save in the
    // normal state remain.
    if (state != WindowState::Normal) return;
    views::WriteRegDword(key, "Left", rounded(position.left));
    views::WriteRegDword(key, "Top", rounded(position.top));
    views::WriteRegDword(key, "Width", rounded(position.width));
    views::WriteRegDword(key, "Height", rounded(position.height));
}

WindowPosition GeometrySettings::LoadPositions(double screenWidth, double screenHeight) const {
    // The default leaves a tenth of the screen at the left and top and takes three fifths of its
    // size: 1000 by 800 gives 100, 80, 600 and 480.
    WindowPosition position{screenWidth / 10, screenHeight / 10, screenWidth * 3 / 5, screenHeight * 3 / 5};
    platform::UniqueKey key;
    if (views::OpenUserKey(kGeometryKey, KEY_READ, *key.out()) != ERROR_SUCCESS) return position;
    std::int32_t value = 0;
    // The left edge must lie at least 60 units before the screen's right edge: on a width of 1920,
    // 1860 is accepted and 1861 is dropped.
    if (views::ReadRegDword(key, "Left", value) && value >= 0 && value <= screenWidth - 60) position.left = value;
    if (views::ReadRegDword(key, "Top", value) && value >= 0 && value <= screenHeight - 30) position.top = value;
    if (views::ReadRegDword(key, "Width", value) && value >= 0) position.width = value;
    if (views::ReadRegDword(key, "Height", value) && value >= 0) position.height = value;
    return position;
}

void GeometrySettings::LoadSettings(double& navigationTreeWidth, WindowState& state, double clientWidth) const {
    // Both outputs are set before the key is opened, so they are valid on the early return too.
    navigationTreeWidth = DefaultNavigationTreeWidth(clientWidth);
    state = DefaultWindowState();
    platform::UniqueKey key;
    if (views::OpenUserKey(kGeometryKey, KEY_READ, *key.out()) != ERROR_SUCCESS) return;
    std::int32_t value = 0;
    if (views::ReadRegDword(key, "NavigationTreeWidth", value) && value > 0 && value < clientWidth)
        navigationTreeWidth = value;
    // Only 0 and 2 are taken over; a stored 1 leaves the default state.
    if (views::ReadRegDword(key, "WindowState", value) && (value == 0 || value == 2))
        state = static_cast<WindowState>(value);
}

void GeneralSettings::SaveSettings(const std::string& selectedPlugin) const {
    platform::UniqueKey key;
    if (views::CreateUserKey(kShellKey, 0, KEY_SET_VALUE, *key.out()) != ERROR_SUCCESS) return;
    // The size includes the terminating NUL, as REG_SZ data should.
    RegSetValueExA(key, "SelectedPlugin", 0, REG_SZ, reinterpret_cast<const BYTE*>(selectedPlugin.c_str()),
                   static_cast<DWORD>(selectedPlugin.size() + 1));
}

std::string GeneralSettings::LoadSettings() const {
    platform::UniqueKey key;
    std::string value = DefaultSelectedPlugin();
    if (views::OpenUserKey(kShellKey, KEY_READ, *key.out()) != ERROR_SUCCESS) return value;
    // The default is fetched anew because the failed query was given value to write to.
    if (!views::RegQueryString(key, "SelectedPlugin", kSelectedPluginChars, value)) return DefaultSelectedPlugin();
    return value;
}

}  // namespace kalmora
