/*
 * Shows an entry's properties in a two-column list and fits the value column to the space left.
 * Filling is passed on to a logic object that load creates and that works on the same list widget.
 * Before load, RemoveAll clears the list directly and FillProps does nothing.
 */
#include "control/EntryPreview.h"

#include <algorithm>

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include "control/Twips.h"
#include "logic/EntryPreviewLogic.h"

namespace pellion {

// Can be negative when the first column is wider than the list: 1500 less 1800 less 50 gives -350.
// The caller has to clamp it.
double previewValueColumnWidth(double listWidthTwips, double firstColumnTwips) {
    return listWidthTwips - firstColumnTwips - 50.0;
}

EntryPreview::EntryPreview(QWidget* parent) : QWidget(parent) {
    setObjectName("EntryPreview");
    lvDesc = new QTreeWidget(this);
    lvDesc->setObjectName("lvDesc");
    lvDesc->setRootIsDecorated(false);
    lvDesc->setColumnCount(2);
    lvDesc->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    // Otherwise the header would stretch the value column itself and override the width set in
    // UserControl_Resize.
    lvDesc->header()->setStretchLastSection(false);
    lvDesc->setColumnWidth(0, 120);
    lvDesc->setSelectionMode(QAbstractItemView::SingleSelection);
}

EntryPreview::~EntryPreview() = default;

void EntryPreview::load(std::shared_ptr<LocalisationProvider> lp) {
    logic_ = std::make_unique<EntryPreviewLogic>();
    logic_->molocalisationprovider = std::move(lp);
    logic_->lvDesc = lvDesc;
}

void EntryPreview::RemoveAll() {
    if (logic_)
        logic_->RemoveAll();
    else
        lvDesc->clear();
}

void EntryPreview::FillProps(abstractViewLogic* mLogic, dirvex::IABProvider* Provider, dirvex::IABEntry* entry) {
    if (logic_) logic_->FillProps(mLogic, Provider, entry);
}

void EntryPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UserControl_Resize();
}

void EntryPreview::UserControl_Resize() {
    lvDesc->setGeometry(0, 0, width(), height());
    if (lvDesc->columnCount() != 2) return;
    const double dpi = logicalDpiX();
    // The list's inner width: without its frame and a shown vertical scroll bar.
    int inner = lvDesc->contentsRect().width();
    if (lvDesc->verticalScrollBar()->isVisible()) inner -= lvDesc->verticalScrollBar()->width();
    const double valueTwips = previewValueColumnWidth(pixelsToTwips(inner, dpi),
                                                      pixelsToTwips(lvDesc->columnWidth(0), dpi));
    // At 96 dpi, an inner width of 400 pixels and a first column of 120 give 6000 - 1800 - 50 =
    // 4150 twips, cut to 276 pixels.
    lvDesc->setColumnWidth(1, std::max(0, static_cast<int>(twipsToPixels(valueTwips, dpi))));
}

}  // namespace pellion
