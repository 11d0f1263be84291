// The preview below a pane's entry list: the properties of the selected
// entry as a two-column list. What it shows is decided by the entry preview
// logic; this control only holds the list and sizes it.
#pragma once

#include <QWidget>

class QTreeWidget;

namespace pellion {

// Width of the value column in twips: the list's width less the first
// column and 50 twips, so that no horizontal scroll bar appears.
double previewValueColumnWidth(double listWidthTwips, double firstColumnTwips);

class EntryPreview : public QWidget {
    Q_OBJECT
public:
    explicit EntryPreview(QWidget* parent = nullptr);

    QTreeWidget* lvDesc = nullptr;

    // Empties the list.
    void RemoveAll();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UserControl_Resize();
};

}  // namespace pellion
