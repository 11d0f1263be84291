/*
 * Holds two list panes side by side and passes their focus changes to the page logic. The panes
 * exist from construction, but the logic only from load, so focus signals before that are dropped.
 * Each resize splits the width anew.
 */
#include "control/DirectoryView.h"

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/SharedModules.h"
#include "control/Twips.h"
#include "logic/LocalisationProvider.h"

namespace pellion {

// Both values are half the width: 9000 twips give a pane width of 4500 and a right pane starting
// at 4500.
PaneHalves paneHalves(double scaleWidthTwips) { return {scaleWidthTwips / 2, scaleWidthTwips / 2}; }

DirectoryView::DirectoryView(DirectoryPageParts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
    // Checks the member, since the parameter has already been moved from.
    requireParts(parts_);
    setObjectName("Directories");
    DLVLeft = new DirectoryListView(this);
    DLVLeft->setObjectName("DLVLeft");
    DLVRight = new DirectoryListView(this);
    DLVRight->setObjectName("DLVRight");
    connect(DLVLeft, &DirectoryListView::gotFocus, this, [this] {
        if (mLogic) mLogic->paneGotFocus(*DLVLeft);
    });
    connect(DLVRight, &DirectoryListView::gotFocus, this, [this] {
        if (mLogic) mLogic->paneGotFocus(*DLVRight);
    });
    connect(DLVLeft, &DirectoryListView::lostFocus, this, [this] {
        if (mLogic) mLogic->paneLostFocus(*DLVLeft);
    });
    connect(DLVRight, &DirectoryListView::lostFocus, this, [this] {
        if (mLogic) mLogic->paneLostFocus(*DLVRight);
    });
}

DirectoryView::~DirectoryView() {
    // The logic refers to the panes; it goes first.
    mLogic.reset();
}

void DirectoryView::load() {
    mLogic = std::make_unique<DVLogic>();
    auto texts = std::make_shared<LocalisationProvider>();
    texts->Initialize();
    texts->ReadLocStrings();
    texts->SetControlCaptions(findChildren<QWidget*>());
    // Set before the logic loads, because DirectoryListView::load takes the provider for its
    // preview from the page's logic.
    mLogic->molocalisationprovider = std::move(texts);
    mLogic->load(*DLVLeft, *DLVRight, *this);
}

void DirectoryView::ResizeSelf() {
    guarded({"DirectoryView", "UserControl_Resize"}, [&] {
        const double dpi = logicalDpiX();
        const PaneHalves halves = paneHalves(pixelsToTwips(width(), dpi));
        const int paneWidth = static_cast<int>(twipsToPixels(halves.width, dpi));
        const int rightLeft = static_cast<int>(twipsToPixels(halves.rightLeft, dpi));
        DLVLeft->setGeometry(0, 0, paneWidth, height());
        // The right pane takes what is left rather than a computed half, so rounding leaves no
        // gap: at 801 pixels with rightLeft at 400 it gets 401.
        DLVRight->setGeometry(rightLeft, 0, width() - rightLeft, height());
    });
}

void DirectoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeSelf();
}

}  // namespace pellion
