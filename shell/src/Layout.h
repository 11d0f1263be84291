// The main window's layout arithmetic, apart from the widgets: the window
// parts in pixels, the splitter drag, and the fitting of a plug-in into the
// plug-in area in twips.
#pragma once

namespace kalmora {

inline constexpr double kSplitterWidth = 4;  // pixels
inline constexpr int kTwipsPerPixel = 15;    // at the logical 96 dots per inch

struct Box {
    double left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

struct FormParts {
    Box tree, pluginArea, splitter;
};

// Form_Resize: the tree keeps its width; a window narrower than the tree
// leaves the plug-in area 0 wide.
FormParts formLayout(double toolbarHeight, double clientWidth, double clientHeight, double treeWidth,
                     double splitterLeft);

struct SplitterState {
    double treeWidth = 0;
    double splitterLeft = 0;  // always treeWidth + 4 after a step
    double dragX = 0;         // the pointer's screen x at the last step
};

// One step of a drag with the left button alone, the pointer at screen x;
// clientLeft is the screen x of the window's client area. False when the
// pointer did not move.
bool splitterStep(SplitterState& state, double pointerScreenX, double clientLeft, double clientWidth);

struct PluginFit {
    bool fills = true;  // the plug-in declared no size of its own
    double width = 0, height = 0;
    bool hsbVisible = false, vsbVisible = false, gripVisible = false;
    Box hsb, vsb, grip;
    // The scroll maxima use the full integer range: a plug-in far larger
    // than the area still gets its whole layout.
    int hsbMaximum = 0, vsbMaximum = 0;
};

// ResizePlugin, in twips: the plug-in's declared size (when declared), the
// area's size and the scroll bars' thickness.
PluginFit fitPlugin(bool declared, double width, double height, double areaWidth, double areaHeight,
                    double vsbWidth, double hsbHeight);

}  // namespace kalmora
