// The pane's layout at the widget edge: the rectangles that PaneLayout
// computes in twips, placed in pixels, for both panes at once (they share
// one splitter, kept by the page), and the splitter's mouse handling.
#include "lists/DLVLogic.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

#include "PaneShared.h"
#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/DirectoryListView.h"
#include "control/EntryPreview.h"
#include "control/SharedModules.h"
#include "control/Twips.h"

namespace pellion::lists {
namespace {

// A working copy of the page's splitter values. The layout functions change the copy, and nothing
// reaches the page until keepSplitter writes it back.
SplitterState splitterOf(const DVLogic& page) {
    return {page.splitter_sngListViewTop, page.splitter_sngListViewHeight, page.splitter_sngEntryPreviewTop,
            page.splitter_sngCaptureY};
}

// The list's top stays as the pane's loading set it.
void keepSplitter(DVLogic& page, const SplitterState& state) {
    page.splitter_sngListViewHeight = state.listHeight;
    page.splitter_sngEntryPreviewTop = state.previewTop;
    page.splitter_sngCaptureY = state.captureY;
}

// Horizontal and vertical values use their own resolution and are rounded to the nearest pixel. At
// 96 dpi a pixel is 15 twips, so 100 twips become 7 pixels. A negative size, as in a pane narrower
// than its margins, becomes 0.
QRect pixelRect(const QWidget& pane, const Rect& rect) {
    const auto x = [&](double twips) { return static_cast<int>(std::lround(twipsToPixels(twips, pane.logicalDpiX()))); };
    const auto y = [&](double twips) { return static_cast<int>(std::lround(twipsToPixels(twips, pane.logicalDpiY()))); };
    return QRect(x(rect.left), y(rect.top), std::max(x(rect.width), 0), std::max(y(rect.height), 0));
}

}  // namespace

using namespace panes;

// All values are in twips. The margins are three pixels wide, 45 twips at 96 dpi, and the title
// and combo heights come from the widgets' size hints, so they follow the font.
PaneMetrics DLVLogic::metrics() const {
    PaneMetrics m;
    const double tppx = twipsPerPixel(pane_.logicalDpiX());
    const double tppy = twipsPerPixel(pane_.logicalDpiY());
    m.width = pane_.getscalewidth();
    m.height = pane_.getscaleheight();
    m.marginX = 3 * tppx;
    m.marginY = std::round(3 * tppy);
    m.comboHeight = pixelsToTwips(pane_.cbCombo->sizeHint().height(), pane_.logicalDpiY());
    m.titleHeight = pixelsToTwips(pane_.lblDeviceName->sizeHint().height(), pane_.logicalDpiY());
    m.twipsPerPixelY = tppy;
    return m;
}

// Skips a pane that is not there and one whose logic is not a DLVLogic.
void DLVLogic::forBothPanes(const std::function<void(DLVLogic&)>& action) {
    DVLogic& page = pageLogic();
    for (DirectoryListView* pane : {page.DLVLeft, page.DLVRight})
        if (pane)
            if (auto* logic = dynamic_cast<DLVLogic*>(pane->getdlvl())) action(*logic);
}


void DLVLogic::SizeListView(const Rect& rect) {
    guarded({kObject, "SizeListView"}, [&] {
        // A list without height keeps its former place.
        if (rect.height <= 0) return;
        // The frame holds the list inside its line; the status box covers both.
        const QRect place = pixelRect(pane_, rect);
        pane_.shShape->setGeometry(place);
        pane_.pbNone->setGeometry(place);
    });
}

void DLVLogic::SizeEntryPreview(const Rect& rect) {
    guarded({kObject, "SizeEntryPreview"}, [&] {
        // applyLayout calls this for both panes, so both remember the same height, and the next
        // resize or drag starts from it in either pane.
        previewHeightTwips_ = rect.height;
        const QRect place = pixelRect(pane_, rect);
        pane_.entryPreview->setGeometry(place);
        pane_.textMultipleItemsSelected->setGeometry(place);
    });
}

void DLVLogic::SizeSplitter(const Rect& rect) {
    guarded({kObject, "SizeSplitter"}, [&] { pane_.picSplitter->setGeometry(pixelRect(pane_, rect)); });
}

void DLVLogic::placeDeviceLine(const PaneMetrics& m) {
    pane_.lblDeviceName->setGeometry(pixelRect(pane_, titleRect(m)));
    pane_.cbCombo->setGeometry(pixelRect(pane_, comboRect(m)));
}

// A part the layout leaves out keeps its present geometry. The rectangles come from one pane's
// metrics, and each pane converts them with its own resolution.
void DLVLogic::applyLayout(const PaneLayout& layout) {
    forBothPanes([&](DLVLogic& pane) {
        if (layout.list) pane.SizeListView(*layout.list);
        if (layout.preview) pane.SizeEntryPreview(*layout.preview);
        if (layout.splitter) pane.SizeSplitter(*layout.splitter);
    });
}

// Title and combo are placed for this pane alone, list, preview and splitter for both. Without a
// page there are no splitter values, so only the first step is done.
void DLVLogic::UserControl_Resize() {
    const PaneMetrics m = metrics();
    placeDeviceLine(m);
    if (!page_.mLogic) return;
    SplitterState state = splitterOf(*page_.mLogic);
    // Changes state as well as returning the places. With the preview off, a height of 6000, a
    // margin of 45 and a list top of 600, the list gets 5355 twips.
    const PaneLayout layout = resizeLayout(m, previewEnabled(), previewHeightTwips_, state);
    keepSplitter(*page_.mLogic, state);
    guarded({kObject, "UserControl_Resize"}, [&] { applyLayout(layout); });
    shareColumnWidths();
}

// Runs after the layout, as it needs the viewport's new width. For 3000 twips and header needs of
// 500, 500 and 1800, the third column exceeds the equal share of 1000 and keeps 1800; the others
// get 600 each.
void DLVLogic::shareColumnWidths() {
    QTreeWidget* list = pane_.lvListView;
    const double dpi = pane_.logicalDpiX();
    std::vector<double> needs;
    for (int c = 0; c < list->columnCount(); ++c) needs.push_back(pixelsToTwips(list->header()->sectionSizeHint(c), dpi));
    const auto widths = columnWidths(pixelsToTwips(list->viewport()->width(), dpi), needs);
    // The cast cuts off fractions, so rounding cannot make the columns together wider than the
    // viewport.
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        list->setColumnWidth(c, static_cast<int>(twipsToPixels(widths[static_cast<std::size_t>(c)], dpi)));
}

// The start point of the drag, in screen pixels; each accepted move advances it.
void DLVLogic::imgSplitter_MouseDown(double screenY) {
    guarded({kObject, "imgSplitter_MouseDown"}, [&] { pageLogic().splitter_sngCaptureY = std::round(screenY); });
}

void DLVLogic::imgSplitter_MouseMove(double screenY) {
    guarded({kObject, "imgSplitter_MouseMove"}, [&] {
        DVLogic& page = pageLogic();
        SplitterState state = splitterOf(page);
        // The distance since the last accepted move. From 300 to 310 it is 10 pixels, 150 twips at
        // 96 dpi: the list grows by that much, the preview takes what is left below it, and the
        // capture point becomes 310.
        const int dy = static_cast<int>(std::lround(screenY - state.captureY));
        double preview = previewHeightTwips_;
        // A refused move keeps the stored values, so the drag goes on from there.
        if (dragSplitter(metrics(), dy, state, preview)) keepSplitter(page, state);
        applyLayout(placesFor(metrics(), state, preview));
    });
}

void DLVLogic::imgSplitter_DblClick() {
    guarded({kObject, "imgSplitter_DblClick"}, [&] {
        if (!pane_.picSplitter->isVisible()) return;
        DVLogic& page = pageLogic();
        SplitterState state = splitterOf(page);
        double preview = previewHeightTwips_;
        // Switches the preview between its greatest and its smallest height, as far as the list's
        // minimum height leaves room.
        toggleSplitter(metrics(), state, preview);
        keepSplitter(page, state);
        applyLayout(placesFor(metrics(), state, preview));
    });
}

}  // namespace pellion::lists
