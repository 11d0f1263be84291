// The pane's layout in twips at 96 dpi (15 twips a pixel): the list, the
// preview and the splitter after a resize, a splitter drag and a double
// click, shared by both panes.
#include <gtest/gtest.h>

#include "lists/PaneLayout.h"

namespace pellion::lists {
namespace {

// A pane of 6000 x h twips at 96 dpi with a combo of 315 twips.
PaneMetrics pane(double height, double width = 6000) {
    PaneMetrics m;
    m.width = width;
    m.height = height;
    m.marginX = 45;
    m.marginY = 45;
    m.comboHeight = 315;
    m.twipsPerPixelY = 15;
    return m;
}

SplitterState fresh(const PaneMetrics& m) { return SplitterState{listTopFor(m), 0, 0, 0}; }

TEST(PaneLayout, TheComboFillsTheRightHalfAndTheListStartsBelowIt) {
    const PaneMetrics m = pane(6000);
    EXPECT_EQ(comboRect(m), (Rect{3000, 45, 2955, 315}));
    EXPECT_EQ(titleRect(m), (Rect{45, 45, 2955, 315}));
    EXPECT_EQ(listTopFor(m), 315 + 45 + 60);
}

TEST(PaneLayout, ATitleLineOfItsOwnPutsTheComboAndTheListBelowIt) {
    PaneMetrics m = pane(6000);
    m.titleHeight = 255;
    EXPECT_EQ(titleRect(m), (Rect{45, 45, 5910, 255}));
    EXPECT_EQ(comboRect(m), (Rect{45, 45 + 255 + 45, 5910, 315}));
    EXPECT_EQ(listTopFor(m), 345 + 315 + 60);
    // The list still reaches down to one margin above the bottom.
    SplitterState state = fresh(m);
    const PaneLayout layout = resizeLayout(m, false, 1330, state);
    ASSERT_TRUE(layout.list);
    EXPECT_EQ(*layout.list, (Rect{45, 720, 5910, 6000 - 45 - 720}));
}

TEST(PaneLayout, ResizeWithAndWithoutPreview) {
    struct Case {
        const char* what;
        double height;
        bool previewOn;
        double previewBefore;
        double listHeight, previewTop, previewAfter;
    };
    // listTop = 420; available = h - 90 - 315 - 60 = h - 465
    const Case cases[] = {
        {"preview off: the list reaches the bottom", 6000, false, 1330, 5535, 0, 1330},
        {"preview on: the preview keeps its height", 6000, true, 1500, 6000 - 465 - 1500 - 100, 420 + 3935 + 100, 1500},
        // The list takes what the raised preview leaves, so the preview ends
        // one margin above the bottom (5955) and not below the pane's edge.
        {"preview on: a small preview grows to its minimum", 6000, true, 500, 6000 - 465 - 1330 - 100,
         420 + 4105 + 100, 1330},
        {"short pane: the list stays at 100, the preview shrinks", 2000, true, 2200, 100, 620, 2000 - 100 - 420},
        {"short pane: a small preview is not lengthened", 1400, true, 800, 100, 620, 800},
        {"tiny pane: the preview never goes below nothing", 480, true, 1330, 100, 620, 0},
    };
    for (const Case& c : cases) {
        const PaneMetrics m = pane(c.height);
        SplitterState state = fresh(m);
        const PaneLayout layout = resizeLayout(m, c.previewOn, c.previewBefore, state);
        EXPECT_DOUBLE_EQ(state.listHeight, c.listHeight) << c.what;
        ASSERT_TRUE(layout.list) << c.what;
        EXPECT_EQ(*layout.list, (Rect{45, 420, 5910, c.listHeight})) << c.what;
        EXPECT_DOUBLE_EQ(layout.previewHeight, c.previewAfter) << c.what;
        if (c.previewOn) {
            EXPECT_DOUBLE_EQ(state.previewTop, c.previewTop) << c.what;
            EXPECT_EQ(*layout.preview, (Rect{45, c.previewTop, 5910, c.previewAfter})) << c.what;
            EXPECT_EQ(*layout.splitter, (Rect{0, 420 + c.listHeight + 25, 6000, 100})) << c.what;
            if (c.listHeight > kListMinHeight) {
                EXPECT_LE(c.previewTop + c.previewAfter, c.height - 45) << c.what << ": the preview runs past the pane";
            }
        } else {
            EXPECT_FALSE(layout.preview) << c.what;
        }
    }
}

TEST(PaneLayout, APaneTooSmallForItsMarginsMovesNothing) {
    for (const PaneMetrics& m : {pane(90), pane(50), pane(6000, 90)}) {
        SplitterState state = fresh(m);
        state.listHeight = 777;
        const PaneLayout layout = resizeLayout(m, true, 1500, state);
        EXPECT_FALSE(layout.list);
        EXPECT_FALSE(layout.preview);
        EXPECT_FALSE(layout.splitter);
        EXPECT_EQ(state.listHeight, 777);
    }
}

TEST(PaneLayout, SplitterDragStopsAtThePreviewLimitsAndResumesFromThere) {
    const PaneMetrics m = pane(6000);
    SplitterState state = fresh(m);
    double preview = 1500;
    resizeLayout(m, true, preview, state);  // list 3935, preview 1500 - but placed from h - top - list
    preview = m.height - state.listTop - state.listHeight;
    state.captureY = 500;
    // Up by 10 pixels: the preview grows by 150 twips.
    ASSERT_TRUE(dragSplitter(m, -10, state, preview));
    EXPECT_DOUBLE_EQ(preview, 6000 - 420 - (3935 - 150));
    EXPECT_DOUBLE_EQ(state.captureY, 490);
    // Far up: the preview would pass 2200; refused, nothing moves.
    const SplitterState before = state;
    const double previewBefore = preview;
    EXPECT_FALSE(dragSplitter(m, -100, state, preview));
    EXPECT_EQ(state, before);
    EXPECT_EQ(preview, previewBefore);
    // Far down: below 1330; refused.
    EXPECT_FALSE(dragSplitter(m, 100, state, preview));
    EXPECT_EQ(state, before);
    // Back down a little: accepted from the refused position.
    EXPECT_TRUE(dragSplitter(m, 5, state, preview));
    EXPECT_DOUBLE_EQ(state.captureY, 495);
    EXPECT_FALSE(dragSplitter(m, 0, state, preview));
}

TEST(PaneLayout, SplitterDragNeverTakesTheListBelowItsMinimum) {
    // A pane so short that any preview of 1330..2200 leaves the list under 100.
    const PaneMetrics m = pane(1900);
    SplitterState state = fresh(m);
    double preview = 1330;
    resizeLayout(m, true, preview, state);
    preview = 1330;
    state.previewTop = 0;  // the top test alone would let the move pass
    for (int dy : {-1, -5, -30, -60}) {
        SplitterState moved = state;
        double p = preview;
        if (dragSplitter(m, dy, moved, p)) {
            EXPECT_GE(moved.listHeight, kListMinHeight) << dy;
        }
    }
    SplitterState moved = state;
    double p = preview;
    EXPECT_FALSE(dragSplitter(m, -1, moved, p)) << "list " << state.listHeight - 15;
}

TEST(PaneLayout, DoubleClickSwitchesThePreviewBetweenItsTwoHeights) {
    const PaneMetrics m = pane(6000);
    SplitterState state = fresh(m);
    double preview = 1500;
    resizeLayout(m, true, preview, state);
    toggleSplitter(m, state, preview);
    EXPECT_DOUBLE_EQ(preview, 2200);
    EXPECT_DOUBLE_EQ(state.listHeight, 6000 - 420 - 2200);
    toggleSplitter(m, state, preview);
    EXPECT_DOUBLE_EQ(preview, 1330);
    EXPECT_DOUBLE_EQ(state.listHeight, 6000 - 420 - 1330);
    // A short pane: the list keeps its minimum and the preview gets the rest.
    const PaneMetrics small = pane(2000);
    SplitterState tight = fresh(small);
    double p = 1330;
    toggleSplitter(small, tight, p);
    EXPECT_DOUBLE_EQ(tight.listHeight, 100);
    EXPECT_DOUBLE_EQ(p, 2000 - 420 - 100);
}

TEST(PaneLayout, ColumnsShareTheListWidth) {
    EXPECT_DOUBLE_EQ(columnWidth(3000, 3), 1000);
    EXPECT_DOUBLE_EQ(columnWidth(3000, 0), 0);
}

TEST(PaneLayout, AColumnNeverGetsLessThanItsHeaderNeeds) {
    const struct {
        const char* what;
        double list;
        std::vector<double> needs;
        std::vector<double> widths;
    } cases[] = {
        {"every header fits an equal share", 3000, {900, 400, 800}, {1000, 1000, 1000}},
        {"a wide header takes its need, the others share the rest", 3000, {1600, 400, 600}, {1600, 700, 700}},
        {"the rest is too small for a second header", 3000, {1600, 400, 800}, {1600, 600, 800}},
        {"the share shrinks below a second header", 3000, {1500, 300, 1000}, {1500, 500, 1000}},
        {"the headers need more than the list", 1500, {1000, 400, 800}, {1000, 400, 800}},
        {"no columns", 3000, {}, {}},
    };
    for (const auto& c : cases) {
        const auto widths = columnWidths(c.list, c.needs);
        ASSERT_EQ(widths.size(), c.widths.size()) << c.what;
        for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_DOUBLE_EQ(widths[i], c.widths[i]) << c.what << " " << i;
    }
}

}  // namespace
}  // namespace pellion::lists
