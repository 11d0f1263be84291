// One directory pane: its device list, entry list, preview and status text.
// The pane's behaviour lives in its logic (PaneLogic), which the control
// creates when it loads and reaches directly; the control itself does what
// needs the widgets: columns and rows, the focus frame, scale conversions,
// and telling the logic when the selection changed. A logic may place the
// parts itself, in place of the control's own arrangement.
#pragma once

#include <memory>

#include <QWidget>

#include "control/PaneLogic.h"

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QTreeWidget;

namespace pellion {

class DirectoryView;
class EntryPreview;

class DirectoryListView : public QWidget {
    Q_OBJECT
public:
    explicit DirectoryListView(QWidget* parent = nullptr);
    ~DirectoryListView() override;

    // Creates the pane's logic for the page.
    void load(DirectoryView& page);
    // The pane's logic; null when none is installed.
    PaneLogic* getdlvl() const { return mLogic.get(); }

    bool HasCapture() const;
    double getscalewidth() const;   // twips
    double getscaleheight() const;  // twips
    double scalerx(double twips) const;
    double scalery(double twips) const;

    void RemoveAllColumns();
    void AddListColumn(const QString& caption, double widthTwips);
    void ClearList();
    void PopupMenu_mnuPopup();

    QComboBox* cbCombo = nullptr;
    QTreeWidget* lvListView = nullptr;
    EntryPreview* entryPreview = nullptr;
    QFrame* picSplitter = nullptr;
    QLabel* lblDeviceName = nullptr;
    QLabel* textMultipleItemsSelected = nullptr;
    QWidget* pbNone = nullptr;
    QLabel* lblNotLoaded = nullptr;
    QLabel* lblNotLoadedAfterTransfer = nullptr;
    QFrame* shShape = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction* mnuDistributors = nullptr;
    QAction* mnuCut = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuPaste = nullptr;
    QAction* mnuDeleteSelection = nullptr;

signals:
    void gotFocus();
    void lostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged();
    void setFocusFrame(bool focused);

    std::unique_ptr<PaneLogic> mLogic;
    bool refreshingPreview_ = false;
};

}  // namespace pellion
