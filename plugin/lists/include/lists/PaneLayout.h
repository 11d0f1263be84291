// Where the parts of a directory pane go, in twips (1440 per inch): the
// device line, the entry list, the splitter bar and the entry preview, and
// how the splitter moves. Plain arithmetic, so that tests check it without
// a window; the pane converts to pixels at the widget's edge.
#pragma once

#include <optional>
#include <vector>

namespace pellion::lists {

inline constexpr double kListMinHeight = 100;
inline constexpr double kSplitterGap = 100;
inline constexpr double kPreviewMinHeight = 1330;
inline constexpr double kPreviewMaxHeight = 2200;

struct Rect {
    double left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The sizes both panes share (the page keeps them).
struct SplitterState {
    double listTop = 0;
    double listHeight = 0;
    double previewTop = 0;
    double captureY = 0;  // screen pixels
    bool operator==(const SplitterState&) const = default;
};

struct PaneMetrics {
    double width = 0, height = 0;  // the pane, twips
    double marginX = 45, marginY = 45;
    double comboHeight = 0;
    // The pane's title on a line of its own above the device combo, so that
    // a narrow pane shows both whole; 0 puts the title at the left of the
    // combo's line.
    double titleHeight = 0;
    double twipsPerPixelY = 15;
};

// The pane's title: the top line, or the left half of the combo's line.
Rect titleRect(const PaneMetrics& pane);
// The device combo: the line below the title, or the right half of the top line.
Rect comboRect(const PaneMetrics& pane);
// The list's top: below the combo by 4 pixels.
double listTopFor(const PaneMetrics& pane);

struct PaneLayout {
    std::optional<Rect> list;      // unset: the list keeps its place; its frame and the status box cover it
    std::optional<Rect> preview;   // under the list, as wide; the selection text takes its place
    std::optional<Rect> splitter;
    double previewHeight = 0;      // kept by the preview between resizes
};
// The layout after a resize; the splitter state is updated with it.
PaneLayout resizeLayout(const PaneMetrics& pane, bool previewOn, double previewHeight, SplitterState& state);

// The three places that follow from the splitter state.
PaneLayout placesFor(const PaneMetrics& pane, const SplitterState& state, double previewHeight);

// A move of the splitter by dy screen pixels while dragging; false when the
// move is refused (the preview would leave 1330..2200, or the list would
// fall below its minimum), and then nothing changes.
bool dragSplitter(const PaneMetrics& pane, int dyPixels, SplitterState& state, double& previewHeight);

// A double click: a small preview opens to 2200, a large one shrinks to 1330,
// the list never falling below its minimum.
void toggleSplitter(const PaneMetrics& pane, SplitterState& state, double& previewHeight);

// Every column shares the list's width equally.
double columnWidth(double listWidth, int columns);

// The columns share the list's width equally, except that a column never
// gets less than its header needs: such a column gets its need and the
// others share what is left. When the headers need more than the list, each
// gets its need and the list scrolls.
std::vector<double> columnWidths(double listWidth, const std::vector<double>& headerNeeds);

}  // namespace pellion::lists
