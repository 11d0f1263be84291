/*
 * Asks the user for one line of text. Typing drives the OK button, which is enabled only while the
 * input holds more than white space. OK records its result in mResult before it closes the dialog,
 * while Cancel rejects and leaves mResult as it was.
 */
#include "control/dlgInput.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/Help.h"

namespace pellion {

dlgInput::dlgInput(QWidget* parent) : QDialog(parent) {
    setObjectName("dlgInput");
    lblCaption = new QLabel(this);
    lblCaption->setObjectName("lblCaption");
    lblCaption->setWordWrap(true);
    txtInput = new QLineEdit(this);
    txtInput->setObjectName("txtInput");
    auto button = [this](const char* name, const char* tag) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        b->setProperty("Tag", QString::fromLatin1(tag));
        b->setText(QString::fromLatin1(tag));
        // An auto-default button becomes the default while it has the focus; with this off, Enter
        // does not move from OK to Cancel or Help.
        b->setAutoDefault(false);
        return b;
    };
    OKButton = button("OKButton", "OK");
    CancelButton = button("CancelButton", "Cancel");
    cmdHelp = button("cmdHelp", "Help");
    OKButton->setDefault(true);
    // The field starts empty and textChanged fires only on an edit, so the first disabled state
    // has to be set by hand.
    OKButton->setEnabled(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(cmdHelp);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblCaption, 0, 0);
    grid->addLayout(buttons, 0, 1, 2, 1);
    grid->addWidget(txtInput, 1, 0, Qt::AlignBottom);
    grid->setColumnStretch(0, 1);
    setMinimumWidth(360);

    connect(txtInput, &QLineEdit::textChanged, this, [this] { txtInput_Change(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
}

// Two spaces keep OK disabled and " a " enables it. Only the test is trimmed; the field keeps its
// spaces.
void dlgInput::txtInput_Change() { OKButton->setEnabled(!txtInput->text().trimmed().isEmpty()); }

void dlgInput::OKButton_Click() {
    mResult = DialogResult::OK;
    accept();
}

void dlgInput::cmdHelp_Click() { showHelpContext(this, helpContext_); }

}  // namespace pellion
