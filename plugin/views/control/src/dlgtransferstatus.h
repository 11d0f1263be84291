// The status form at the end of a transfer that was not refused: whether it
// finished or was cancelled, with one button to close it.
#pragma once

#include <QDialog>

#include "dirvex/ABTypes.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace pellion {

class dlgtransferstatus final : public QDialog {
public:
    explicit dlgtransferstatus(QWidget* owner = nullptr);

    // Fills the texts for the result; a result that is neither finished nor
    // cancelled leaves the status line as it was.
    void ShowResult(ABCommandResult result);

    QGroupBox* frame = nullptr;
    QLabel* lblStaticStatus = nullptr;
    QLabel* lblDynamicStatus = nullptr;
    QPushButton* OKButton = nullptr;
};

}  // namespace pellion
