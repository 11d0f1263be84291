/*
 * Runs the modal steps of pairing: typing a MAC and PIN, logging in, and looking one handset up.
 * The caller fills a dialog's fields, shows it and reads the outcome from its members afterwards.
 * The log-in is asynchronous: showing the dialog queues startLogin, the server's answer arrives
 * through the LoginEvents sink, and Detection_OnLoginFinished stores it in loginstatus and closes
 * the dialog. An answer and the Cancel button both cut the tie between sink and dialog through
 * disconnect before the dialog closes.
 */
#include "registration/PairingDialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "logic/LocalisationProvider.h"
#include "platform/connpt.h"
#include "logic/moreHelpers.h"

namespace pellion::registration {

// --- dlgMACPWD ------------------------------------------------------------------

dlgMACPWD::dlgMACPWD(QWidget* owner)
    : QDialog(owner),
      txtMac(new QLineEdit(this)),
      txtPIN(new QLineEdit(this)),
      OKButton(new QPushButton("OK", this)),
      CancelButton(new QPushButton("Cancel", this)) {
    setObjectName("dlgMACPWD");
    setWindowTitle("Phone login");
    txtMac->setObjectName("txtMac");
    txtMac->setToolTip("Please enter the handset's MAC address here");
    txtPIN->setObjectName("txtPIN");
    txtPIN->setToolTip("Please enter the handset's PIN here");
    txtPIN->setEchoMode(QLineEdit::Password);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    CancelButton->setObjectName("CancelButton");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("MAC address", this), 0, 0);
    grid->addWidget(txtMac, 0, 1);
    grid->addWidget(new QLabel("PIN", this), 1, 0);
    grid->addWidget(txtPIN, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(OKButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    grid->addWidget(buttons, 2, 0, 1, 2);
    connect(txtMac, &QLineEdit::textChanged, this, [this] { txtMac_Change(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        // Escape and the window's close box reject the form without passing here, so a caller has
        // to check the dialog's result as well as this flag.
        aborted = true;
        reject();
    });
    Form_Activate();
}

// Clearing a field that is already empty sends no change signal, so OK is switched off here
// directly. The flag is reset too, or an earlier Cancel would count against the next showing.
void dlgMACPWD::Form_Activate() {
    txtPIN->clear();
    txtMac->clear();
    OKButton->setEnabled(false);
    aborted = false;
}

void dlgMACPWD::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Form_Activate();
}

void dlgMACPWD::txtMac_Change() {
    const std::string typed = txtMac->text().toStdString();
    const int caret = txtMac->cursorPosition();
    int inserted = 0;
    const std::string shaped = formatMac(typed, inserted);
    if (shaped != typed) {
        // Without the blocker, setText would call this method again from inside itself.
        const QSignalBlocker block(txtMac);
        txtMac->setText(QString::fromStdString(shaped));
        // setText puts the caret at the end. A caret at 3 with one character inserted goes to 4,
        // but not past the end of the shaped text.
        txtMac->setCursorPosition(std::min<int>(caret + inserted, static_cast<int>(shaped.size())));
    }
    OKButton->setEnabled(!txtMac->text().isEmpty());
}

// --- LoginProgressDialog ----------------------------------------------------------

// Receives the discovery object's events for the dialog; the dialog lets it
// go before it is destroyed.
class LoginEvents final : public platform::ComObject<IDispatch> {
public:
    explicit LoginEvents(LoginProgressDialog* dialog) : dialog_(dialog) {}
    // The server may hold the sink longer than the dialog lives; after this call a late event
    // finds a null pointer and is dropped.
    void forget() { dialog_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != sandrik::dispid::OnLoginFinished || !dialog_ || !params || params->cArgs < 1) return S_OK;
        dialog_->Detection_OnLoginFinished(platform::Variant(params->rgvarg[0]).toLong());
        return S_OK;
    }

protected:
    void* findInterface(REFIID riid) override {
        // The server asks for its event interface by that interface's own id; events arrive
        // through Invoke, so the IDispatch pointer serves for it.
        return riid == sandrik::DIID__IDiscoveryEvents ? static_cast<IDispatch*>(this) : ComObject::findInterface(riid);
    }

private:
    LoginProgressDialog* dialog_;
};

namespace {

QLabel* progressShape(QDialog& dialog, const char* name) {
    dialog.setObjectName(name);
    dialog.setWindowTitle("...");
    dialog.setProperty(kTagProperty, QString("Directory_UI_LongOperationCaption"));
    auto* label = new QLabel(&dialog);
    label->setObjectName("ProgressLabel");
    label->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    return label;
}

}  // namespace

LoginProgressDialog::LoginProgressDialog(QWidget* owner)
    : QDialog(owner), CancelButton(new QPushButton("Cancel", this)) {
    ProgressLabel = progressShape(*this, "LoginProgressDialog");
    CancelButton->setObjectName("CancelButton");
    layout()->addWidget(CancelButton);
    // A log-in that hangs (a handset that never answers the connect) must
    // not hold the user in this dialog.
    connect(CancelButton, &QPushButton::clicked, this, [this] { cancelLogin(); });
}

LoginProgressDialog::~LoginProgressDialog() { disconnect(); }

// Clears the run flags so that the next showing starts a log-in. Ending a run releases the server,
// so SetDiscovery is needed again before another one.
void LoginProgressDialog::load(std::shared_ptr<LocalisationProvider> provider) {
    started_ = false;
    finished_ = false;
    provider_ = std::move(provider);
    if (provider_) provider_->SetDialogCaptions(*this);
}

void LoginProgressDialog::SetDiscovery(sandrik::IDiscovery* discovery) {
    disconnect();
    Detection = platform::ComPtr<sandrik::IDiscovery>(discovery);
    if (!Detection) return;
    events_ = platform::ComPtr<LoginEvents>(new LoginEvents(this));
    // A cookie of zero means that there is no subscription, and disconnect then skips the unadvise
    // call.
    if (platform::adviseSink(Detection.get(), sandrik::DIID__IDiscoveryEvents, events_.get(), &cookie_) != S_OK)
        cookie_ = 0;
}

void LoginProgressDialog::SetCommandLabel(const std::u16string& text) {
    ProgressLabel->setText(QString::fromStdU16String(text));
}

void LoginProgressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    // Queued rather than called, so that an immediate failure closes a dialog that is already up
    // and not one still being shown.
    QTimer::singleShot(0, this, [this] { startLogin(); });
}

void LoginProgressDialog::startLogin() {
    if (finished_) return;  // cancelled before the log-in began
    if (!Detection) return Detection_OnLoginFinished(sandrik::LoginUnknownError);
    const platform::Bstr mac(mac_), pin(pin_), nonce(nonce_);
    // A call that fails outright is taken as the answer, so the dialog does not go on waiting for
    // an event.
    if (FAILED(Detection->Login(mac.get(), pin.get(), nonce.get(), taskId_)))
        Detection_OnLoginFinished(sandrik::LoginUnknownError);
}

void LoginProgressDialog::Detection_OnLoginFinished(LONG ret) {
    // disconnect releases Detection, so a second reference is kept for the cancel call below.
    auto discovery = Detection;
    disconnect();
    finished_ = true;
    loginstatus = ret;
    // The server may go on repeating a log-in that ended without a final
    // answer; nobody waits for it any more.
    if (discovery && ret != sandrik::LoginOK && ret != sandrik::LoginFailed && ret != sandrik::LoginServiceBlocked)
        discovery->LoginCancel();
    // Accepting means that the log-in ended, not that it worked; loginstatus tells which.
    accept();
}

void LoginProgressDialog::cancelLogin() {
    auto discovery = Detection;
    // The sink is cut off before the server is told to cancel, so an event raised by the
    // cancelling cannot replace the cancelled status.
    disconnect();
    if (discovery) discovery->LoginCancel();
    finished_ = true;
    loginstatus = kLoginCancelledByUser;
    reject();
}

// May be called repeatedly. Unadvising needs the server, so Detection is released last.
void LoginProgressDialog::disconnect() {
    if (events_) {
        events_->forget();
        if (Detection && cookie_) platform::unadviseSink(Detection.get(), sandrik::DIID__IDiscoveryEvents, cookie_);
    }
    cookie_ = 0;
    events_.reset();
    Detection.reset();
}

// --- checkdevicestastusprogressdialog --------------------------------------------

checkdevicestastusprogressdialog::checkdevicestastusprogressdialog(QWidget* owner)
    : LongOperationDialog("checkdevicestastusprogressdialog", owner) {
    setObjectName("checkdevicestastusprogressdialog");
}

// A null result stands for a missing server and a failed call alike. The old result is dropped
// first, so a second run cannot hand back an earlier handset.
void checkdevicestastusprogressdialog::Run() {
    result.reset();
    if (Detection) {
        const platform::Bstr mac(strmac);
        if (FAILED(Detection->FindIPDevice(mac.get(), result.put()))) result.reset();
    }
}

}  // namespace pellion::registration
