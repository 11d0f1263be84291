// Asks for the PIN of a protected WLAN handset when the handset refused the
// stored one. The caller fills the handset's MAC address and name, shows the
// form and takes the PIN; the form neither checks nor stores it.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "control/DialogResult.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellion {

class LocalisationProvider;

class dlgPIN : public QDialog {
    Q_OBJECT
public:
    explicit dlgPIN(QWidget* parent = nullptr);
    ~dlgPIN() override;

    // Keeps the texts and captions the form from its controls' keys.
    void load(std::shared_ptr<LocalisationProvider> lp);
    std::shared_ptr<LocalisationProvider> molocalisationprovider;

    DialogResult result = DialogResult::Cancelled;

    // The PIN entered; the entry and the form's copy are wiped on the way
    // out, so that the secret lives only as long as the caller needs it.
    QString takePIN();

    QLineEdit* dlgPINEntry = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* MacAddress = nullptr;
    QLabel* FriendlyName = nullptr;

private:
    void dlgPINEntry_Change();
    void cmdOK_Click();
    void wipe();

    QString strPIN_;
};

}  // namespace pellion
