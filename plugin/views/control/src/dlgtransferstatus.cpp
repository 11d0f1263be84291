/*
 * Shows how a transfer ended. The constructor builds the form without any text; ShowResult
 * supplies the title, the fixed line, the button's caption and the status, so it has to be called
 * before the form is shown.
 */
#include "dlgtransferstatus.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/SharedModules.h"
#include "control/Translation.h"

namespace pellion {

dlgtransferstatus::dlgtransferstatus(QWidget* owner) : QDialog(owner) {
    setObjectName("dlgtransferstatus");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    frame = new QGroupBox(this);
    frame->setObjectName("frame");
    lblStaticStatus = new QLabel(frame);
    lblStaticStatus->setObjectName("lblStaticStatus");
    lblDynamicStatus = new QLabel(frame);
    lblDynamicStatus->setObjectName("lblDynamicStatus");
    // The label's own font is copied and only its weight changed, so family and size still follow
    // the desktop.
    QFont bold = lblDynamicStatus->font();
    bold.setBold(true);
    lblDynamicStatus->setFont(bold);
    OKButton = new QPushButton(this);
    OKButton->setObjectName("OKButton");
    // As the default button it lets Enter close the form.
    OKButton->setDefault(true);
    // This layout belongs to the group box, so both status lines sit inside its border; the button
    // goes into the outer layout below it.
    auto* texts = new QVBoxLayout(frame);
    texts->addWidget(lblStaticStatus);
    texts->addWidget(lblDynamicStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });
}

void dlgtransferstatus::ShowResult(ABCommandResult result) {
    guarded({"dlgTransferStatus", "ShowResult"}, [&] {
        // The texts are looked up on each call, so a form that is used again gets them afresh.
        setWindowTitle(translate("DistributorWizard"));
        lblStaticStatus->setText(translate("Directory_UI_Status_of_the_distributor_transfer"));
        OKButton->setText(translate("Directory_UI_Finish"));
        // On a form that has just been built, a result that matches neither branch leaves the
        // status line empty.
        if (result == CommandFinished)
            lblDynamicStatus->setText(translate("StatusSuccessful"));
        else if (result == CommandCanceled)
            lblDynamicStatus->setText(translate("StatusAborded"));
    });
}

}  // namespace pellion
