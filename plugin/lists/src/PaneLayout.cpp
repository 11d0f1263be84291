#include "lists/PaneLayout.h"

#include <algorithm>

namespace pellion::lists {

Rect titleRect(const PaneMetrics& pane) {
    if (pane.titleHeight > 0) return {pane.marginX, pane.marginY, pane.width - 2 * pane.marginX, pane.titleHeight};
    return {pane.marginX, pane.marginY, pane.width / 2 - pane.marginX, pane.comboHeight};
}

Rect comboRect(const PaneMetrics& pane) {
    if (pane.titleHeight > 0)
        return {pane.marginX, 2 * pane.marginY + pane.titleHeight, pane.width - 2 * pane.marginX, pane.comboHeight};
    return {pane.width / 2, pane.marginY, pane.width / 2 - pane.marginX, pane.comboHeight};
}

double listTopFor(const PaneMetrics& pane) {
    const Rect combo = comboRect(pane);
    return combo.top + combo.height + 4 * pane.twipsPerPixelY;
}

PaneLayout placesFor(const PaneMetrics& pane, const SplitterState& state, double previewHeight) {
    PaneLayout layout;
    layout.previewHeight = previewHeight;
    const double listWidth = pane.width - 2 * pane.marginX;
    if (state.listHeight > 0) layout.list = Rect{pane.marginX, state.listTop, listWidth, state.listHeight};
    // The preview draws its frame at its own edges, so it lines up with the
    // list; shifted and widened further it would lose its side borders.
    layout.preview = Rect{pane.marginX, state.previewTop, listWidth, previewHeight};
    layout.splitter = Rect{0, state.listTop + state.listHeight + 25, pane.width, kSplitterGap};
    return layout;
}

PaneLayout resizeLayout(const PaneMetrics& pane, bool previewOn, double previewHeight, SplitterState& state) {
    PaneLayout layout;
    layout.previewHeight = previewHeight;
    if (pane.height - 2 * pane.marginY <= 0 || pane.width - 2 * pane.marginX <= 0) return layout;
    // The list reaches down to one margin above the pane's bottom.
    const double available = pane.height - pane.marginY - state.listTop;
    if (!previewOn) {
        state.listHeight = available;
        if (state.listHeight > 0)
            layout.list = Rect{pane.marginX, state.listTop, pane.width - 2 * pane.marginX, state.listHeight};
        return layout;
    }
    // A preview below its minimum is raised before the list takes the rest,
    // so that the raised preview still ends above the pane's bottom margin.
    const double wanted = std::max(previewHeight, kPreviewMinHeight);
    state.listHeight = std::max(available - wanted - kSplitterGap, kListMinHeight);
    state.previewTop = state.listTop + state.listHeight + kSplitterGap;
    if (state.listHeight == kListMinHeight) {
        // A short pane shortens the preview, never below nothing, and never lengthens it.
        const double room = pane.height - kSplitterGap - state.listTop;
        if (room < previewHeight) previewHeight = std::max(room, 0.0);
    } else {
        previewHeight = wanted;
    }
    return placesFor(pane, state, previewHeight);
}

bool dragSplitter(const PaneMetrics& pane, int dyPixels, SplitterState& state, double& previewHeight) {
    if (dyPixels == 0) return false;
    const double dy = dyPixels * pane.twipsPerPixelY;
    const double newListHeight = state.listHeight + dy;
    const double preview = pane.height - state.listTop - newListHeight;
    const bool accepted = state.previewTop + dy + kPreviewMinHeight <= pane.height && preview >= kPreviewMinHeight &&
                          preview <= kPreviewMaxHeight && newListHeight >= kListMinHeight;
    if (!accepted) return false;
    state.captureY += dyPixels;
    state.listHeight = newListHeight;
    state.previewTop += dy;
    previewHeight = pane.height - state.listTop - state.listHeight;
    return true;
}

void toggleSplitter(const PaneMetrics& pane, SplitterState& state, double& previewHeight) {
    const double target = previewHeight < kPreviewMaxHeight ? kPreviewMaxHeight : kPreviewMinHeight;
    const double listHeight = std::max(pane.height - state.listTop - target, kListMinHeight);
    state.previewTop += listHeight - state.listHeight;
    state.listHeight = listHeight;
    previewHeight = std::max(pane.height - state.listTop - state.listHeight, 0.0);
}

double columnWidth(double listWidth, int columns) { return columns > 0 ? listWidth / columns : 0; }

std::vector<double> columnWidths(double listWidth, const std::vector<double>& headerNeeds) {
    const std::size_t count = headerNeeds.size();
    std::vector<double> widths(count, 0.0);
    std::vector<bool> atNeed(count, false);
    double rest = listWidth;
    std::size_t sharing = count;
    // A column whose need exceeds the equal share leaves the sharing; the
    // share of the others shrinks, so look again until none leaves.
    for (bool left = true; left && sharing > 0;) {
        left = false;
        const double share = rest / static_cast<double>(sharing);
        for (std::size_t c = 0; c < count; ++c) {
            if (atNeed[c] || headerNeeds[c] <= share) continue;
            atNeed[c] = true;
            widths[c] = headerNeeds[c];
            rest -= headerNeeds[c];
            --sharing;
            left = true;
        }
    }
    const double share = sharing > 0 ? rest / static_cast<double>(sharing) : 0.0;
    for (std::size_t c = 0; c < count; ++c)
        if (!atNeed[c]) widths[c] = share;
    return widths;
}

}  // namespace pellion::lists
