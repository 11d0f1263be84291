#include "control/DirectoryListView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/EntryPreview.h"
#include "control/SharedModules.h"
#include "control/Twips.h"
#include "platform/scope_exit.h"

namespace pellion {
namespace {

}  // namespace

DirectoryListView::DirectoryListView(QWidget* parent) : QWidget(parent) {
    lblDeviceName = new QLabel(this);
    lblDeviceName->setObjectName("lblDeviceName");
    cbCombo = new QComboBox(this);
    cbCombo->setObjectName("cbCombo");

    shShape = new QFrame(this);
    shShape->setObjectName("shShape");
    shShape->setFrameShape(QFrame::Box);
    shShape->setLineWidth(1);
    lvListView = new QTreeWidget(shShape);
    lvListView->setObjectName("lvListView");
    lvListView->setRootIsDecorated(false);
    lvListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvListView->setAllColumnsShowFocus(true);
    lvListView->setSortingEnabled(false);
    lvListView->setColumnCount(0);
    lvListView->installEventFilter(this);
    auto* frameLayout = new QVBoxLayout(shShape);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(lvListView);

    pbNone = new QWidget(this);
    pbNone->setObjectName("pbNone");
    lblNotLoaded = new QLabel(pbNone);
    lblNotLoaded->setObjectName("lblNotLoaded");
    lblNotLoaded->setProperty("Tag", QStringLiteral("NotLoadedYet"));
    lblNotLoaded->setWordWrap(true);
    lblNotLoaded->setAlignment(Qt::AlignCenter);
    lblNotLoadedAfterTransfer = new QLabel(pbNone);
    lblNotLoadedAfterTransfer->setObjectName("lblNotLoadedAfterTransfer");
    lblNotLoadedAfterTransfer->setProperty("Tag", QStringLiteral("NotLoadedAfterTransfer"));
    lblNotLoadedAfterTransfer->hide();
    auto* noneLayout = new QVBoxLayout(pbNone);
    noneLayout->addWidget(lblNotLoaded);
    noneLayout->addWidget(lblNotLoadedAfterTransfer);
    pbNone->hide();

    picSplitter = new QFrame(this);
    picSplitter->setObjectName("picSplitter");
    picSplitter->setFrameShape(QFrame::HLine);
    picSplitter->setCursor(Qt::SplitVCursor);
    picSplitter->setFixedHeight(5);
    entryPreview = new EntryPreview(this);
    // A read-only text box of several lines, so that a long message wraps
    // where a line box would cut it.
    textMultipleItemsSelected = new QLabel(this);
    textMultipleItemsSelected->setObjectName("textMultipleItemsSelected");
    textMultipleItemsSelected->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    textMultipleItemsSelected->setAutoFillBackground(true);
    textMultipleItemsSelected->setBackgroundRole(QPalette::Base);
    textMultipleItemsSelected->setWordWrap(true);
    textMultipleItemsSelected->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textMultipleItemsSelected->setMargin(4);
    textMultipleItemsSelected->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textMultipleItemsSelected->setTextFormat(Qt::PlainText);
    textMultipleItemsSelected->hide();

    mnuPopup = new QMenu(QStringLiteral("Popup"), this);
    mnuPopup->setObjectName("mnuPopup");
    mnuDistributors = mnuPopup->addAction(QString());
    mnuDistributors->setObjectName("mnuDistributors");
    mnuPopup->addSeparator()->setObjectName("sep1");
    mnuCut = mnuPopup->addAction(QString());
    mnuCut->setObjectName("mnuCut");
    mnuCopy = mnuPopup->addAction(QString());
    mnuCopy->setObjectName("mnuCopy");
    mnuPaste = mnuPopup->addAction(QString());
    mnuPaste->setObjectName("mnuPaste");
    mnuDeleteSelection = mnuPopup->addAction(QString());
    mnuDeleteSelection->setObjectName("mnuDeleteSelection");

    // An arrangement of its own for a pane whose logic does not place the
    // parts; the directory pane logic turns it off and places them itself.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    layout->addWidget(lblDeviceName);
    layout->addWidget(cbCombo);
    layout->addWidget(shShape, 3);
    layout->addWidget(pbNone, 3);
    layout->addWidget(picSplitter);
    layout->addWidget(entryPreview, 2);
    layout->addWidget(textMultipleItemsSelected);
    setFocusFrame(false);

    // The preview follows the selection, once per change, whether the mouse
    // or the keyboard changed it; repaints of the list do not refresh it.
    connect(lvListView, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
}

DirectoryListView::~DirectoryListView() = default;

void DirectoryListView::load(DirectoryView& page) {
    guarded({"DirectoryListView", "Load"}, [&] {
        if (page.mLogic) entryPreview->load(page.mLogic->molocalisationprovider);
        mLogic = page.parts().paneLogic(page, *this);
    });
}

void DirectoryListView::selectionChanged() {
    // A refresh that opens a dialog processes events, and a selection change
    // arriving then must not start a second refresh inside the first.
    if (!mLogic || refreshingPreview_) return;
    const auto running = platform::raisedFor(refreshingPreview_);
    guarded({"DirectoryListView", "RefreshPreviewForSelEntry"}, [&] { mLogic->RefreshPreviewForSelEntry(); });
}

bool DirectoryListView::HasCapture() const { return QWidget::mouseGrabber() == this; }

double DirectoryListView::getscalewidth() const { return pixelsToTwips(width(), logicalDpiX()); }
double DirectoryListView::getscaleheight() const { return pixelsToTwips(height(), logicalDpiY()); }
double DirectoryListView::scalerx(double twips) const { return twipsToPixels(twips, logicalDpiX()); }
double DirectoryListView::scalery(double twips) const { return twipsToPixels(twips, logicalDpiY()); }

void DirectoryListView::RemoveAllColumns() {
    lvListView->clear();
    lvListView->setColumnCount(0);
    lvListView->setHeaderLabels({});
}

void DirectoryListView::AddListColumn(const QString& caption, double widthTwips) {
    const int column = lvListView->columnCount();
    lvListView->setColumnCount(column + 1);
    lvListView->headerItem()->setText(column, caption);
    lvListView->setColumnWidth(column, static_cast<int>(scalerx(widthTwips)));
}

void DirectoryListView::ClearList() { lvListView->clear(); }

void DirectoryListView::PopupMenu_mnuPopup() { mnuPopup->popup(QCursor::pos()); }

namespace {

// Opening a menu (the host's menu bar, a popup, the pane's own context menu)
// takes the keyboard focus only while the menu is open, and its commands are
// meant for the list that had it: the pane keeps its focus, so that the menu
// offers what the pane allows.
bool toMenu(const QFocusEvent& event) {
    return event.reason() == Qt::PopupFocusReason || event.reason() == Qt::MenuBarFocusReason;
}

}  // namespace

bool DirectoryListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvListView) {
        if (event->type() == QEvent::FocusIn) {
            setFocusFrame(true);
            emit gotFocus();
        } else if (event->type() == QEvent::FocusOut && !toMenu(*static_cast<QFocusEvent*>(event))) {
            setFocusFrame(false);
            emit lostFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DirectoryListView::setFocusFrame(bool focused) {
    QPalette palette = shShape->palette();
    const QColor colour = focused ? QApplication::palette().color(QPalette::Highlight)
                                  : QApplication::palette().color(QPalette::Dark);
    palette.setColor(QPalette::WindowText, colour);
    shShape->setPalette(palette);
}

}  // namespace pellion
