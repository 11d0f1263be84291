/*
 * Works out the window's geometry from plain numbers, without touching a widget. formLayout places
 * the parts side by side below the toolbar, splitterStep advances a drag held in the caller's
 * SplitterState, and fitPlugin decides which scroll bars a plug-in needs. Sizes that could fall
 * below zero in a small window are held at 0.
 */
#include "Layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kalmora {
namespace {

// Clamps before the cast, because converting a double outside the range of int is undefined.
int toInt(double value) {
    const double rounded = std::nearbyint(value);
    return static_cast<int>(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

FormParts formLayout(double toolbarHeight, double clientWidth, double clientHeight, double treeWidth,
                     double splitterLeft) {
    const double height = std::max(clientHeight - toolbarHeight, 0.0);
    FormParts parts;
    parts.tree = {0, toolbarHeight, treeWidth, height};
    parts.pluginArea = {splitterLeft, toolbarHeight, std::max(clientWidth - splitterLeft, 0.0), height};
    parts.splitter = {treeWidth, toolbarHeight, kSplitterWidth, height};
    return parts;
}

bool splitterStep(SplitterState& state, double pointerScreenX, double clientLeft, double clientWidth) {
    const int delta = static_cast<short>(std::clamp(std::nearbyint(pointerScreenX - state.dragX), -32768.0, 32767.0));
    // A move that rounds to 0 leaves dragX alone, so slow movements add up until they make a whole
    // pixel.
    if (delta == 0) return false;
    // With a tree of 10 and a delta of -8, 2 is below 4: the tree stops at 4 and the splitter's
    // left at 8.
    if (state.treeWidth + delta < kSplitterWidth) {
        state.treeWidth = kSplitterWidth;
        state.splitterLeft = 2 * kSplitterWidth;
        state.dragX = clientLeft + kSplitterWidth;
    } else if (delta + state.splitterLeft + kSplitterWidth > clientWidth) {
        state.splitterLeft = clientWidth - kSplitterWidth;
        state.treeWidth = state.splitterLeft - kSplitterWidth;
        state.dragX = clientLeft + state.treeWidth;
    } else {
        state.dragX = pointerScreenX;
        state.treeWidth += delta;
        state.splitterLeft += delta;
    }
    return true;
}

PluginFit fitPlugin(bool declared, double width, double height, double areaWidth, double areaHeight,
                    double vsbWidth, double hsbHeight) {
    PluginFit fit;
    if (!declared) {
        fit.width = areaWidth;
        fit.height = areaHeight;
        return fit;
    }
    fit.fills = false;
    double a = areaHeight;
    double b = areaWidth;
    if (height > a) {
        b -= vsbWidth;
        fit.vsbVisible = true;
    }
    if (width > b) {
        a -= hsbHeight;
        fit.hsbVisible = true;
        // The horizontal bar takes height, which can make the vertical one necessary. With bars of
        // 15, a 300 by 195 plug-in in a 290 by 200 area leaves a = 185, so b becomes 275 and the
        // maxima are 25 and 10.
        if (!fit.vsbVisible && height > a) {
            b -= vsbWidth;
            fit.vsbVisible = true;
        }
    }
    fit.hsb = {0, a, std::max(b, 0.0), hsbHeight};
    fit.vsb = {b, 0, vsbWidth, std::max(a, 0.0)};
    fit.hsbMaximum = std::max(toInt(width - b), 0);
    fit.vsbMaximum = std::max(toInt(height - a), 0);
    fit.height = height > areaHeight ? height : areaHeight;
    fit.width = width > areaWidth ? width : areaWidth;
    fit.gripVisible = fit.hsbVisible && fit.vsbVisible;
    if (fit.gripVisible) fit.grip = {fit.vsb.left, fit.hsb.top, vsbWidth, hsbHeight};
    return fit;
}

}  // namespace kalmora
