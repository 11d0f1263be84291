// The directory page: the PC pane on the left, the handset pane on the right.
// The widget is a thin holder; DVLogic keeps the page's behaviour and the
// state both panes and the transfer dialogs share.
#pragma once

#include <memory>

#include <QWidget>

#include "control/PellionParts.h"

namespace pellion {

class DVLogic;
class DirectoryListView;

class DirectoryView : public QWidget {
    Q_OBJECT
public:
    // Throws std::invalid_argument when a part is missing.
    explicit DirectoryView(DirectoryPageParts parts, QWidget* parent = nullptr);
    ~DirectoryView() override;

    void load();
    // Moves each pane to its half of the page.
    void ResizeSelf();
    const DirectoryPageParts& parts() const { return parts_; }

    DirectoryListView* DLVLeft = nullptr;
    DirectoryListView* DLVRight = nullptr;
    std::unique_ptr<DVLogic> mLogic;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DirectoryPageParts parts_;
};

// The halves of a page of the given width, in twips: left pane's width,
// right pane's left edge and width.
struct PaneHalves {
    double width;
    double rightLeft;
};
PaneHalves paneHalves(double scaleWidthTwips);

}  // namespace pellion
