// Layout arithmetic stays in twips (1440 per inch); these convert at the
// widget's edge with the screen's logical dots per inch.
#pragma once

namespace pellion {

inline constexpr double TwipsPerInch = 1440.0;

constexpr double twipsPerPixel(double dotsPerInch) { return TwipsPerInch / dotsPerInch; }
constexpr double twipsToPixels(double twips, double dotsPerInch) { return twips / twipsPerPixel(dotsPerInch); }
constexpr double pixelsToTwips(double pixels, double dotsPerInch) { return pixels * twipsPerPixel(dotsPerInch); }

}  // namespace pellion
