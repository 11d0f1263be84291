// The registration page's modal forms: the MAC and PIN of a new handset, the
// log-in through the discovery server, and the look-up of one handset.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "control/LongOperationDialog.h"
#include "platform/com.h"
#include "sandrik/SandrikLib.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellion {
class LocalisationProvider;
}

namespace pellion::registration {

class dlgMACPWD : public QDialog {
    Q_OBJECT
public:
    explicit dlgMACPWD(QWidget* owner);
    // Every showing starts empty.
    void Form_Activate();

    QLineEdit* txtMac;
    QLineEdit* txtPIN;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    bool aborted = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void txtMac_Change();
};

// What the log-in dialog reports when the user cancelled it: no answer of
// the discovery server.
inline constexpr LONG kLoginCancelledByUser = -1;

class LoginEvents;

class LoginProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginProgressDialog(QWidget* owner);
    ~LoginProgressDialog() override;

    void load(std::shared_ptr<LocalisationProvider> provider);
    void setMAC(const std::string& mac) { mac_ = mac; }
    void setpw(const std::string& pin) { pin_ = pin; }
    void SetDiscovery(sandrik::IDiscovery* discovery);
    void SetCommandLabel(const std::u16string& text);
    void setNonce(const std::string& nonce) { nonce_ = nonce; }
    void setTaskid(LONG task) { taskId_ = task; }

    LONG loginstatus = sandrik::LoginUnknownError;
    QPushButton* CancelButton;

    void Detection_OnLoginFinished(LONG ret);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startLogin();
    void cancelLogin();
    void disconnect();

    bool started_ = false;
    bool finished_ = false;
    std::shared_ptr<LocalisationProvider> provider_;
    std::string mac_, pin_, nonce_;
    LONG taskId_ = 0;
    platform::ComPtr<sandrik::IDiscovery> Detection;
    platform::ComPtr<LoginEvents> events_;
    DWORD cookie_ = 0;
    QLabel* ProgressLabel;
};

// Looks a registered handset up on the network, behind the plug-in's
// long-operation dialog.
class checkdevicestastusprogressdialog final : public lists::LongOperationDialog {
public:
    explicit checkdevicestastusprogressdialog(QWidget* owner);

    std::string strmac;
    platform::ComPtr<sandrik::IDeviceInfo> result;
    platform::ComPtr<sandrik::IDiscovery> Detection;

private:
    void Run() override;
};

}  // namespace pellion::registration
