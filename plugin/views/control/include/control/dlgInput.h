// The form behind the plug-in's localised input box: a prompt, one line of
// text and OK, Cancel and Help. It only collects the text; the input-box
// service fills it, shows it and reads it back.
#pragma once

#include <QDialog>

#include "control/DialogResult.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellion {

class dlgInput : public QDialog {
    Q_OBJECT
public:
    // The help context the form answers until the input-box service sets the caller's.
    static constexpr int DefaultHelpContext = 12;

    explicit dlgInput(QWidget* parent = nullptr);

    DialogResult mResult = DialogResult::Cancelled;

    QLabel* lblCaption = nullptr;
    QLineEdit* txtInput = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* cmdHelp = nullptr;

    int helpContextId() const { return helpContext_; }
    void setHelpContextId(int context) { helpContext_ = context; }

private:
    void txtInput_Change();
    void OKButton_Click();
    void cmdHelp_Click();

    int helpContext_ = DefaultHelpContext;
};

}  // namespace pellion
