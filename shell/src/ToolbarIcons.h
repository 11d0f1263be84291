// The toolbar's images: a button's image key names an icon of the
// desktop's freedesktop icon theme by its standard name.
#pragma once

#include <QIcon>
#include <string>

namespace kalmora {

// The theme icon for an image key, or a null icon when none fits.
QIcon toolbarIcon(const std::string& imageKey);
// Makes the theme installed with the program the fallback theme.
void useIconTheme();

}  // namespace kalmora
