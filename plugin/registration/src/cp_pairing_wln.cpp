/*
 * Keeps the list of paired handsets in step with the user's registry and the network.
 * GetRegistereds fills the rows from the registry in grey, and Refresh looks the handsets up and
 * blackens those that answer. cmdRegister_Click leads from the MAC form through evaluate_login to
 * registerHandset, which writes the record. One discovery object, made on first need, serves
 * look-ups and log-ins. The dialogs are modal, so page events can arrive while one is open: busy_
 * keeps a second registration out, and stop_ asks a running Refresh to end.
 */
#include "registration/cp_pairing_wln.h"

#include <stdexcept>
#include <utility>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "control/Dialogs.h"
#include "control/SharedModules.h"
#include "control/Twips.h"
#include "logic/LocalisationProvider.h"
#include "logic/ReportError.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "registration/PairingDialogs.h"
#include "logic/moreHelpers.h"
#include "common/Globals.h"

namespace pellion::registration {
namespace {

constexpr const char* kObjectName = "cp_pairing_wln";
constexpr int kStoredRole = Qt::UserRole + 1;  // the record's "protected" value, not shown

// The machine setting the address-book server's handset protocol reads too.
constexpr const char* kHandsetProtocolKey = "Software\\Norvane\\Borealis\\Handsets";
constexpr const char* kDefaultLogonNonce = "Nv7Xq2Lp";

std::string listPath() { return std::string(kPairingPath) + "\\" + kCorporateList; }
std::string handsetSubpath(const std::string& mac) { return std::string(kCorporateList) + "\\" + mac; }

// Text and tip also serve as the source of translation keys: load passes both through
// MakeTranslationKey and puts the translated captions in their place.
QPushButton* button(QWidget* parent, const char* name, const char* text, const char* tip) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    return b;
}

// Takes twips, 1440 to the inch: at 96 dpi, 120 twips make 8 pixels. Fractions of a pixel are cut
// off, not rounded.
void placeTwips(QWidget& widget, double dpi, double left, double top, double width, double height) {
    widget.setGeometry(static_cast<int>(twipsToPixels(left, dpi)), static_cast<int>(twipsToPixels(top, dpi)),
                       static_cast<int>(twipsToPixels(width, dpi)), static_cast<int>(twipsToPixels(height, dpi)));
}

// The key of the log-in answer's message; empty for the answers the page
// handles on its own.
const char* loginAnswerKey(LONG answer) {
    switch (answer) {
        case sandrik::PreviousLoginWorking:
            return "Directory_UI_WLANXVK_Pairing_PreviousLoginWorking";
        case sandrik::HandsetInUse:
            return "Directory_UI_WLANXVK_Pairing_HandsetInUse";
        case sandrik::HandsetNotFound:
            return "Directory_UI_WLANXVK_Pairing_HandsetNotFound";
        case sandrik::ProblemWithNetworkInterface:
            return "Directory_UI_WLANXVK_Pairing_NetworkProblem";
        // LoginUnknownError and codes the page does not know end here, so the key is never empty.
        // evaluate_login deals with accepted, refused, blocked and cancelled log-ins before it
        // asks for a key.
        default:
            return "Directory_UI_WLANXVK_Pairing_UnknownError";
    }
}

}  // namespace

// The built-in value is used when the key or value is missing, the type is not REG_SZ, or the text
// does not fit the buffer. An empty string that is present is returned as it is.
std::string HandsetLogonNonce() {
    platform::UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHandsetProtocolKey, 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return kDefaultLogonNonce;
    char text[65] = {};
    // The query may fill 64 of the 65 bytes; the last stays zero, so the text is terminated even
    // if the stored value is not.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "LogonConstant", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return kDefaultLogonNonce;
    return std::string(text);
}

cp_pairing_wln::cp_pairing_wln(std::shared_ptr<DialogPresenter> dialogs, QWidget* parent)
    : RegistrationPage(parent),
      lstRegisterDev(new QTreeWidget(this)),
      cmdRegister(button(this, "cmdRegister", "Add phone", "TT_register_phones")),
      cmdUnRegister(button(this, "cmdUnRegister", "Deregister phone", "TT_unregister_phones")),
      Label4(new QLabel("Registered WLAN phones", this)),
      dialogs_(std::move(dialogs)) {
    if (!dialogs_) throw std::invalid_argument("the registration page needs its dialog presenter");
    Label4->setObjectName("Label4");
    QFont bold("Arial");
    bold.setBold(true);
    Label4->setFont(bold);
    lstRegisterDev->setObjectName("lstRegisterDev");
    lstRegisterDev->setRootIsDecorated(false);
    lstRegisterDev->setColumnCount(2);
    lstRegisterDev->setHeaderLabels({"Friendly name", "MAC address"});
    lstRegisterDev->header()->setSectionsClickable(true);
    // A first layout at a fixed 96 dpi; PlaceControls lays the page out again with its real dpi
    // when it is resized.
    const double dpi = 96;
    placeTwips(*Label4, dpi, 120, 120, 3495, 375);
    placeTwips(*lstRegisterDev, dpi, 120, 600, 3735, 7665);
    placeTwips(*cmdRegister, dpi, 4020, 660, 2175, 375);
    placeTwips(*cmdUnRegister, dpi, 4020, 1080, 2175, 375);
    connect(cmdRegister, &QPushButton::clicked, this, [this] { cmdRegister_Click(); });
    connect(cmdUnRegister, &QPushButton::clicked, this, [this] { cmdUnRegister_Click(); });
    connect(lstRegisterDev->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        guarded({kObjectName, "lstRegisterDev_ColumnClick"}, [&] { ColumnClick(column); });
    });
    connect(lstRegisterDev, &QTreeWidget::itemClicked, this, [this] {
        std::vector<std::string> texts;
        for (int i = 0; i < lstRegisterDev->topLevelItemCount(); ++i)
            texts.push_back(lstRegisterDev->topLevelItem(i)->text(0).toStdString());
        cmdUnRegister->setEnabled(HasRealListItems(texts, ""));
    });
    lstDoDefaultSort();
}

cp_pairing_wln::~cp_pairing_wln() { cancelLogin(); }

// Until load has made the provider, the key itself is shown behind a question mark, such as
// ?Phone_login.
std::u16string cp_pairing_wln::TranslateText(const std::string& key) {
    if (key.empty()) return {};
    if (!localisation_) return u"?" + platform::utf8ToUtf16(key);
    return localisation_->GetCaptionFor(key);
}

// The provider must be ready before the first TranslateText. Each widget's present text is the
// source of its key, so this expects the texts that the constructor set.
void cp_pairing_wln::load() {
    guarded({kObjectName, "load"}, [&] {
        localisation_ = std::make_shared<LocalisationProvider>();
        localisation_->Initialize();
        localisation_->ReadLocStrings();
        for (auto* widget : findChildren<QWidget*>()) {
            if (auto* b = qobject_cast<QPushButton*>(widget)) {
                b->setText(QString::fromStdU16String(TranslateText(MakeTranslationKey(b->text().toStdString()))));
                b->setToolTip(
                    QString::fromStdU16String(TranslateText(MakeTranslationKey(b->toolTip().toStdString()))));
            } else if (auto* l = qobject_cast<QLabel*>(widget)) {
                l->setText(QString::fromStdU16String(TranslateText(MakeTranslationKey(l->text().toStdString()))));
            }
        }
        QTreeWidgetItem* header = lstRegisterDev->headerItem();
        for (int c = 0; c < header->columnCount(); ++c)
            header->setText(
                c, QString::fromStdU16String(TranslateText(MakeTranslationKey(header->text(c).toStdString()))));
        busy_ = false;
        GetRegistereds();
        lstDoDefaultSort();
        QTreeWidgetItem* current = lstRegisterDev->currentItem();
        cmdUnRegister->setEnabled(lstRegisterDev->topLevelItemCount() > 0 && current && !current->text(0).isEmpty());
    });
}

// This can take a while: Refresh opens a modal look-up for one row after another.
void cp_pairing_wln::activate() {
    Refresh();
    QApplication::instance()->setProperty("HelpFile", HelpFile);
}

// Setting stop_ does not end a look-up that is already open; Refresh reads the flag once a look-up
// has come back without a handset.
void cp_pairing_wln::Deactivate() {
    stop_ = true;
    cancelLogin();
}

void cp_pairing_wln::switchfromplugin() {
    cancelLogin();
    activate();
}

void cp_pairing_wln::switchtoplugin() { stop_ = true; }

void cp_pairing_wln::cancelLogin() {
    // A log-in that the server still repeats must not go on once the page
    // that asked for it is left.
    if (discovery_) discovery_->LoginCancel();
}

void cp_pairing_wln::showEvent(QShowEvent* event) {
    RegistrationPage::showEvent(event);
    guarded({kObjectName, "UserControl_Show"}, [&] { Refresh(); });
}

void cp_pairing_wln::resizeEvent(QResizeEvent* event) {
    RegistrationPage::resizeEvent(event);
    guarded({kObjectName, "UserControl_Resize"}, [&] { PlaceControls(0); });
}

void cp_pairing_wln::GetRegistereds() {
    lstRegisterDev->clear();
    // The table is indexed by column first, then by row. Row 0 is skipped, column 0 supplies the
    // MAC, and a negative column index marks a missing column, whose cells become empty text.
    const RegistryTable table = ReadUserRegistryTable(std::string(kBorealisKey) + "\\" + kPairingPath, kCorporateList);
    const int friendly = tableColumn(table, "Friendly");
    const int stored = tableColumn(table, "protected");
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (std::size_t row = 1; row < table[0].size(); ++row) {
        // Sorting is on while the rows are filled, so setting a name can move its row. The item
        // pointer stays good where a row index would not.
        auto* item = new QTreeWidgetItem(lstRegisterDev);
        item->setText(0, friendly >= 0 ? QString::fromStdString(table[friendly][row]) : QString());
        item->setText(1, QString::fromStdString(table[0][row]));
        item->setData(1, kStoredRole, stored >= 0 ? QString::fromStdString(table[stored][row]) : QString());
        for (int c = 0; c < 2; ++c) item->setForeground(c, grey);
    }
}

void cp_pairing_wln::paintRow(QTreeWidgetItem& row, bool answering) {
    const QColor colour = answering ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::Text);
    for (int c = 0; c < 2; ++c) row.setForeground(c, colour);
    row.setData(0, Qt::UserRole, answering);
}

// The member is set after a successful creation, so a failed attempt is repeated at the next call.
// Failure is thrown, and checkStatus and evaluate_login let it through to their callers.
void cp_pairing_wln::ensureDiscovery() {
    if (discovery_) return;
    platform::ComPtr<sandrik::IDiscovery> created;
    const HRESULT hr = platform::createObject(sandrik::kDiscoveryProgId, sandrik::IID_IDiscovery, created.putVoid());
    if (FAILED(hr) || !created)
        throw std::runtime_error("The discovery server \"" + std::string(sandrik::kDiscoveryProgId) +
                                 "\" cannot be created.");
    discovery_ = created;
}

// Blocks in a modal dialog until the look-up ends. Null means that no handset came back, whether
// it did not answer or the call failed.
platform::ComPtr<sandrik::IDeviceInfo> cp_pairing_wln::checkStatus(const std::string& mac) {
    ensureDiscovery();
    checkdevicestastusprogressdialog dialog(this);
    dialog.load(localisation_);
    dialog.SetCommandLabel(localisation_ ? localisation_->mstrLongOperation_CheckingStatusOfDevice : u"");
    dialog.strmac = mac;
    dialog.Detection = discovery_;
    dialog.showModal();
    return dialog.result;
}

void cp_pairing_wln::Refresh() {
    stop_ = false;
    cmdRegister->setEnabled(true);
    cmdUnRegister->setEnabled(false);
    // GetRegistereds empties the list before it reads, so after a failed read the page goes on
    // with the rows made so far, possibly none.
    try {
        GetRegistereds();
    } catch (...) {
    }
    const int rows = lstRegisterDev->topLevelItemCount();
    if (rows > 0) lstRegisterDev->setCurrentItem(lstRegisterDev->topLevelItem(0));
    lstDoDefaultSort();
    if (rows > 0) cmdUnRegister->setEnabled(true);
    cmdRegister->setEnabled(true);
    // The count is read again on each pass because the modal look-up lets events through that may
    // remove rows.
    for (int i = 0; i < rows && i < lstRegisterDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstRegisterDev->topLevelItem(i);
        const auto found = checkStatus(row->text(1).toStdString());
        if (!found) {
            // A stop request ends the pass here, after a handset that did not answer. That row and
            // those after it keep the grey from GetRegistereds.
            if (stop_) {
                stop_ = false;
                break;
            }
            // cmdUnRegister_Click ignores a row that is not selected, so a silent handset has to
            // be selected again before it can be removed.
            row->setSelected(false);
            paintRow(*row, false);
        } else {
            platform::Bstr name;
            found->get_FriendlyName(name.put());
            // The handset's own name replaces the stored one in the list; the registry record is
            // not touched.
            if (row->text(0) != QString::fromStdU16String(name.wide()))
                row->setText(0, QString::fromStdU16String(name.wide()));
            paintRow(*row, true);
        }
    }
    lstRegisterDev->viewport()->update();
}

void cp_pairing_wln::message(const std::u16string& text, unsigned style, const std::u16string& caption) {
    dialogs_->messageBox(this, QString::fromStdU16String(text), style, QString::fromStdU16String(caption));
}

// Serves a refused log-in and also the case where the look-up after an accepted log-in finds no
// handset.
void cp_pairing_wln::displayFailed() {
    message(TranslateText("Directory_UI_WLANXVK_Pairing_Pin_Failed"), MB_OK | MB_ICONERROR,
            TranslateText("Phone_login"));
}

void cp_pairing_wln::displayBlocked() {
    message(TranslateText("phone_service_blocked"), MB_OK | MB_ICONINFORMATION, TranslateText("Phone_login"));
}

void cp_pairing_wln::displayLoginAnswer(LONG answer) {
    message(TranslateText(loginAnswerKey(answer)), MB_OK | MB_ICONERROR, TranslateText("Phone_login"));
}

// The dialog's fields are set before execModal because showing it starts the log-in. The verdict
// comes from loginstatus, not from how the dialog closed. LoginFailed, for example, shows its
// message and gives AskAgain, which takes cmdRegister_Click back to an empty form.
LoginVerdict cp_pairing_wln::evaluate_login(const std::string& mac, const std::string& pin) {
    ensureDiscovery();
    LoginProgressDialog dialog(this);
    dialog.load(localisation_);
    dialog.setMAC(mac);
    dialog.setpw(pin);
    dialog.SetDiscovery(discovery_.get());
    dialog.SetCommandLabel(localisation_ ? localisation_->mstrLongOperation_LoggingIn : u"");
    dialog.setNonce(HandsetLogonNonce());
    dialog.setTaskid(kDirectoryExchangeTask);
    platform::execModal(dialog);
    switch (dialog.loginstatus) {
        case sandrik::LoginOK:
            return LoginVerdict::Accepted;
        case sandrik::LoginFailed:
            displayFailed();
            return LoginVerdict::AskAgain;
        case sandrik::LoginServiceBlocked:
            displayBlocked();
            return LoginVerdict::GiveUp;
        case kLoginCancelledByUser:
            return LoginVerdict::GiveUp;
        default:
            // Only a PIN the handset accepted may be stored.
            displayLoginAnswer(dialog.loginstatus);
            return LoginVerdict::GiveUp;
    }
}

void cp_pairing_wln::cmdRegister_Click() {
    // The modal dialogs below keep delivering events, so another call could arrive while the first
    // is still at work.
    if (busy_) return;
    busy_ = true;
    try {
        for (;;) {
            dlgMACPWD form(this);
            platform::execModal(form);
            if (form.aborted || form.result() != QDialog::Accepted) break;
            const std::string mac = form.txtMac->text().toStdString();
            bool listed = false;
            for (int i = 0; i < lstRegisterDev->topLevelItemCount() && !listed; ++i)
                listed = sameMac(lstRegisterDev->topLevelItem(i)->text(1).toStdString(), mac);
            if (listed) {
                message(localisation_ ? localisation_->mstrXVKPairing_DeviceAlreadyRegistered
                                      : TranslateText("Directory_UI_XVKPairing_DeviceAlreadyRegistered"),
                        MB_OK, platform::applicationTitle().toStdU16String());
                break;
            }
            const std::string pin = form.txtPIN->text().toStdString();
            LoginVerdict verdict;
            {
                // The block ends this busy cursor before registerHandset sets its own.
                views::BusyCursor hourglass;
                verdict = evaluate_login(mac, pin);
            }
            if (verdict == LoginVerdict::GiveUp) break;
            if (verdict == LoginVerdict::AskAgain) continue;
            registerHandset(mac, pin);
            break;
        }
    } catch (...) {
        // registerHandset can throw while the button is off and the wait cursor is set, so both
        // are put back before the error is reported.
        busy_ = false;
        cmdRegister->setEnabled(true);
        unsetCursor();
        views::report(views::currentError(), {kObjectName, "cmdRegister_Click"});
        return;
    }
    busy_ = false;
}

// Expects an accepted log-in. The handset is looked up for its name and protection flag, and
// nothing is stored unless it is found; in that case Deregister returns to its earlier state.
void cp_pairing_wln::registerHandset(const std::string& mac, const std::string& pin) {
    setCursor(Qt::WaitCursor);
    bool unregisterEnabled = cmdUnRegister->isEnabled();
    cmdRegister->setEnabled(false);
    cmdUnRegister->setEnabled(false);
    const auto found = checkStatus(mac);
    if (!found) {
        displayFailed();
    } else {
        platform::Bstr name;
        found->get_FriendlyName(name.put());
        LONG passwordProtected = 0;
        found->get_PasswordProtected(&passwordProtected);
        const std::string friendly = name.utf8();
        // The PIN is stored before the row is added, so if storing it throws, the list shows no
        // handset that lacks one.
        SetUserRegPin(listPath(), mac, pin);
        // The row's hidden value is "True" for now; the number saved below takes its place when
        // GetRegistereds next reads the list.
        QTreeWidgetItem* row = AddIfNeccessary(QString::fromStdString(friendly), QString::fromStdString(mac), "True");
        paintRow(*row, true);
        SetUserRegValue(kPairingPath, handsetSubpath(mac), "Friendly", friendly);
        SetUserRegValue(kPairingPath, handsetSubpath(mac), "protected", std::to_string(passwordProtected));
        unregisterEnabled = true;
    }
    cmdRegister->setEnabled(true);
    cmdUnRegister->setEnabled(unregisterEnabled);
    unsetCursor();
}

// A first row without a name is filled as a free place; otherwise a new row is made. The MAC is
// not searched for here, since cmdRegister_Click has already turned duplicates away. Sorting may
// move the row as its text is set, so the item is returned and not an index.
QTreeWidgetItem* cp_pairing_wln::AddIfNeccessary(const QString& text, const QString& mac, const QString& stored) {
    QTreeWidgetItem* row = nullptr;
    if (lstRegisterDev->topLevelItemCount() > 0 && lstRegisterDev->topLevelItem(0)->text(0).isEmpty())
        row = lstRegisterDev->topLevelItem(0);
    else
        row = new QTreeWidgetItem(lstRegisterDev);
    row->setText(0, text);
    row->setText(1, mac);
    row->setData(1, kStoredRole, stored);
    return row;
}

void cp_pairing_wln::cmdUnRegister_Click() {
    QTreeWidgetItem* row = lstRegisterDev->currentItem();
    if (!row || !row->isSelected() || row->text(0).isEmpty()) return;
    const int index = lstRegisterDev->indexOfTopLevelItem(row);
    const std::string mac = row->text(1).toStdString();
    // takeTopLevelItem hands the item to its caller, so it is deleted here. The MAC was copied
    // beforehand for the registry call below.
    delete lstRegisterDev->takeTopLevelItem(index);
    const int left = lstRegisterDev->topLevelItemCount();
    // Picks the row that moved up, or else the last one: removing index 2 of three rows leaves 2,
    // and min(2, 1) gives row 1.
    if (left > 0) lstRegisterDev->setCurrentItem(lstRegisterDev->topLevelItem(std::min(index, left - 1)));
    // The row is already gone by now; if the record stays behind, the next GetRegistereds brings
    // the row back.
    guarded({kObjectName, "cmdUnRegister_Click"}, [&] { DeleteRegisteredDevice(kPairingPath, handsetSubpath(mac)); });
    if (lstRegisterDev->topLevelItemCount() == 0) cmdUnRegister->setEnabled(false);
    cmdRegister->setEnabled(true);
}

void cp_pairing_wln::lstDoDefaultSort() {
    lstRegisterDev->setSortingEnabled(true);
    sortKey_ = 0;
    sortOrder_ = Qt::AscendingOrder;
    // The form with an explicit order is needed: the other one would find column 0 already chosen
    // and flip the order to descending.
    ColumnClick(0, Qt::AscendingOrder);
}

// The same column again turns the direction round, while a new column keeps it: with column 0
// descending, a click on column 1 sorts that descending, and a second click ascending.
void cp_pairing_wln::ColumnClick(int column) {
    if (column == sortKey_)
        sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        sortKey_ = column;
    lstRegisterDev->sortByColumn(sortKey_, sortOrder_);
    // With sorting enabled the header changes its arrow by itself on a click; this puts the page's
    // own choice over it.
    lstRegisterDev->header()->setSortIndicator(sortKey_, sortOrder_);
}

void cp_pairing_wln::ColumnClick(int column, Qt::SortOrder order) {
    sortKey_ = column;
    sortOrder_ = order;
    lstRegisterDev->sortByColumn(sortKey_, sortOrder_);
    lstRegisterDev->header()->setSortIndicator(sortKey_, sortOrder_);
}

void cp_pairing_wln::PlaceControls(double offset) {
    const double dpi = logicalDpiX();
    const double pageWidth = pixelsToTwips(width(), dpi);
    const double pageHeight = pixelsToTwips(height(), dpi);
    const double buttonWidth = pixelsToTwips(cmdUnRegister->width(), dpi);
    // Works in twips. A page 9000 wide with a button of 2175 gives 6765 * 3 / 4 = 5073.75, less 75
    // is 4998.75 for the list, and the buttons start at 5133.75. A page 5000 wide falls under the
    // minimum and gets 3500 - 75 = 3425.
    double w = (pageWidth - buttonWidth - 60) * 3 / 4;
    if (w < 3500) w = 3500;
    w -= 75;
    const double listTop = pixelsToTwips(lstRegisterDev->y(), dpi);
    double listHeight = pixelsToTwips(lstRegisterDev->height(), dpi);
    // A page of 900 twips or less leaves no height to give, so the list keeps the one it has.
    if (pageHeight - 900 > 0) listHeight = pageHeight - 900;
    Label4->move(static_cast<int>(twipsToPixels(offset + 120, dpi)), Label4->y());
    placeTwips(*lstRegisterDev, dpi, offset + 15, listTop, w, listHeight);
    const double buttonLeft = offset + 15 + w + 120;
    // Register takes its size from Deregister and its top from the list, so a change to either of
    // those moves or resizes it too.
    cmdRegister->setGeometry(static_cast<int>(twipsToPixels(buttonLeft, dpi)), lstRegisterDev->y(),
                             cmdUnRegister->width(), cmdUnRegister->height());
    cmdUnRegister->move(static_cast<int>(twipsToPixels(buttonLeft, dpi)), cmdUnRegister->y());
    // Each column gets half the list less 27 twips, so the two together stay 54 twips narrower
    // than the list.
    const int column = static_cast<int>(twipsToPixels(w / 2 - 27, dpi));
    lstRegisterDev->setColumnWidth(0, column);
    lstRegisterDev->setColumnWidth(1, column);
}

// A missing presenter is reported here, before a page is asked for. The factory holds a share of
// the presenter and can make several pages, each owned by the parent it is given.
RegistrationPageFactory registrationPage(std::shared_ptr<DialogPresenter> dialogs) {
    if (!dialogs) throw std::invalid_argument("the registration page needs its dialog presenter");
    return [dialogs = std::move(dialogs)](QWidget* parent) { return new cp_pairing_wln(dialogs, parent); };
}

}  // namespace pellion::registration
