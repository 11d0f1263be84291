// The "Registration" page of the plug-in: the handsets of the corporate
// pairing list, adding one after a log-in with its PIN through the discovery
// server, removing one, and greying those that do not answer.
#pragma once

#include <memory>
#include <string>

#include "control/Dialogs.h"
#include "control/RegistrationPage.h"
#include "platform/com.h"
#include "sandrik/SandrikLib.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pellion {
class LocalisationProvider;
}

namespace pellion::registration {

// The log-on constant that the WLAN driver mixes into its digest too: a
// machine setting whose default is the handsets' firmware value.
std::string HandsetLogonNonce();
inline constexpr LONG kDirectoryExchangeTask = 9;

// What evaluate_login makes of a log-in answer.
enum class LoginVerdict { Accepted, AskAgain, GiveUp };

class cp_pairing_wln : public RegistrationPage {
    Q_OBJECT
public:
    // Throws std::invalid_argument without a presenter.
    cp_pairing_wln(std::shared_ptr<DialogPresenter> dialogs, QWidget* parent);
    ~cp_pairing_wln() override;

    void load() override;
    void Deactivate() override;
    void switchfromplugin() override;
    void switchtoplugin() override;
    void activate();

    void Refresh();
    void cmdRegister_Click();
    void cmdUnRegister_Click();
    void ColumnClick(int column);
    void ColumnClick(int column, Qt::SortOrder order);
    void lstDoDefaultSort();
    void GetRegistereds();
    void PlaceControls(double offsetTwips = 0);
    LoginVerdict evaluate_login(const std::string& mac, const std::string& pin);
    // The row that holds the text now; sub-items set after it.
    QTreeWidgetItem* AddIfNeccessary(const QString& text, const QString& mac, const QString& stored);

    QString HelpFile;
    QTreeWidget* lstRegisterDev;
    QPushButton* cmdRegister;
    QPushButton* cmdUnRegister;
    QLabel* Label4;

    // The column the list is sorted by and its direction.
    int sortKey() const { return sortKey_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::u16string TranslateText(const std::string& key);
    void displayFailed();
    void displayBlocked();
    void displayLoginAnswer(LONG answer);
    void message(const std::u16string& text, unsigned style, const std::u16string& caption);
    void ensureDiscovery();
    platform::ComPtr<sandrik::IDeviceInfo> checkStatus(const std::string& mac);
    void registerHandset(const std::string& mac, const std::string& pin);
    void cancelLogin();
    void paintRow(QTreeWidgetItem& row, bool answering);

    std::shared_ptr<DialogPresenter> dialogs_;
    bool busy_ = false;
    bool stop_ = false;
    std::shared_ptr<LocalisationProvider> localisation_;
    platform::ComPtr<sandrik::IDiscovery> discovery_;
    int sortKey_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// This page as the plug-in control's "Registration" page, its message boxes
// opened by the given presenter; throws std::invalid_argument without one.
RegistrationPageFactory registrationPage(std::shared_ptr<DialogPresenter> dialogs);

}  // namespace pellion::registration
