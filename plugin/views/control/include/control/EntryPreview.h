// The preview below a pane's entry list: the properties of the selected
// entry as a two-column list. What it shows is decided by the entry preview
// logic; this control only holds the list and sizes it.
#pragma once

#include <memory>

#include <QWidget>

#include "dirvex/DirvexLib.h"

class QTreeWidget;

namespace pellion {

class abstractViewLogic;
class EntryPreviewLogic;
class LocalisationProvider;

// Width of the value column in twips: the list's width less the first
// column and 50 twips, so that no horizontal scroll bar appears.
double previewValueColumnWidth(double listWidthTwips, double firstColumnTwips);

class EntryPreview : public QWidget {
    Q_OBJECT
public:
    explicit EntryPreview(QWidget* parent = nullptr);
    ~EntryPreview() override;

    QTreeWidget* lvDesc = nullptr;

    // Makes the preview logic that decides the rows; before RemoveAll and FillProps.
    void load(std::shared_ptr<LocalisationProvider> lp);
    // Empties the list.
    void RemoveAll();
    // Refills the list with the entry's properties.
    void FillProps(abstractViewLogic* mLogic, dirvex::IABProvider* Provider, dirvex::IABEntry* entry);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UserControl_Resize();

    std::unique_ptr<EntryPreviewLogic> logic_;
};

}  // namespace pellion
