// The distributor wizard: the dialog in which the user lists the
// distribution lists of the PC contacts, makes, deletes, renames and copies
// them, edits the members of one, and sends the members of one to the
// handset the right pane shows. A list lives only as a name inside the
// "Distributors" text of its members, so a list without members exists
// only in the wizard's name list until the wizard closes.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "control/Dialogs.h"
#include "dirvex/DirvexLib.h"
#include "lists/DistributorStores.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QWidget;

namespace pellion {
class LocalisationProvider;
class abstractViewLogic;
struct DistributorWizardArguments;
}  // namespace pellion

namespace pellion::lists {

class DistributorOperationDialog;

// The help contexts of the wizard's pages and questions.
enum class WizardHelp {
    ListPage = 21,
    NewName = 22,
    RenameName = 23,
    CopyName = 24,
    MembersPage = 26,
    SendPage = 27,
};

enum class WizardStep { List = 0, Send = 1, Members = 2 };

class dlgDistributorWizard final : public QDialog {
public:
    dlgDistributorWizard(DialogPresenter& dialogs, QWidget* owner);
    // The dialog the send page's Send runs (the directory-send dialog in the plug-in).
    void setSendDialog(DistributorSendEntryPoint send) { send_ = std::move(send); }
    ~dlgDistributorWizard() override;

    // How long the wizard waits before it reads the lists, so that the
    // stores the panes just loaded have settled; tests set 0.
    static std::chrono::milliseconds readPause();
    static void setReadPause(std::chrono::milliseconds pause);

    // Prepares an opening: a new distribution-list object of the server and
    // the name list read from the stores; the caller then shows it modally.
    void load(const DistributorWizardArguments& arguments);
    // Fills the list page from the name list; selects its first row.
    void LoadDistributors();
    void AddItemToListView(const std::u16string& text, const std::u16string& subItemText, const std::u16string& key);
    // Drops the first name equal to this one (letter case counts).
    void deleteDistributor(const std::u16string& name);
    // Refills the members page for the current distributor.
    void LoadDistributorMembers();
    void SelectAll();

    WizardStep step() const { return step_; }
    int helpContextId() const { return static_cast<int>(help_); }
    DistributorStores stores() const { return DistributorStores(pclogic, oDistribs); }
    std::shared_ptr<LocalisationProvider> localisation() const { return lp_; }
    // The forms the wizard and its dialogs open.
    DialogPresenter& dialogs() const { return dialogs_; }

    // --- commands ---------------------------------------------------------------
    void cmdNew_Click();
    void cmdDelete_Click();
    void cmdRename_Click();
    void cmdCopy_Click();
    void cmdMembers_Click();
    void cmdWizBut1_Click();  // Back
    void cmdWizBut2_Click();  // Next or Send
    void cmdCancel_Click();
    void cmdHelp_Click();
    void cmdAddEntry_Click();
    void cmdDeleteEntry_Click();
    void lstDistributors_Click();

    // --- state the operation dialogs share --------------------------------------
    std::u16string mstrCurrentDistributor;
    platform::ComPtr<dirvex::IABDistributors> oDistribs;
    std::vector<std::u16string> moDistributors;
    std::shared_ptr<abstractViewLogic> pclogic;

    // --- controls -----------------------------------------------------------------
    QPushButton* cmdWizBut1 = nullptr;
    QPushButton* cmdWizBut2 = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    QWidget* picStep1 = nullptr;
    QListWidget* lstDistributors = nullptr;
    QPushButton* cmdNew = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdRename = nullptr;
    QPushButton* cmdCopy = nullptr;
    QPushButton* cmdMembers = nullptr;
    QWidget* picStep2 = nullptr;
    QLabel* lblHandsetName = nullptr;
    QLabel* lblDistrib = nullptr;
    QRadioButton* OptionDeleteContents = nullptr;
    QRadioButton* OptionOverwriteContents = nullptr;
    QLabel* imgAFlagWarning = nullptr;
    QLabel* lblAFlagWarning = nullptr;
    QWidget* picMembers = nullptr;
    QTreeWidget* lvListView = nullptr;
    QLabel* lblMembersOfDIST = nullptr;
    QPushButton* cmdAddEntry = nullptr;
    QPushButton* cmdDeleteEntry = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    enum class Command { Delete, New, Rename, Copy, Members, Back, Next, Count };
    class Busy;

    void buildPages();
    void UpdateWizardPage();
    bool anyBusy() const;
    // Adds a name not yet in the list; false when it is there already.
    bool addDistributor(const std::u16string& name);
    // Asks for a name until one is taken or the user cancels; take answers
    // whether the typed name was taken (else the question comes again).
    void askForName(const char* promptKey, WizardHelp help, std::u16string text, bool preselect,
                    const std::function<bool(const std::u16string&)>& take);
    // Tells the user why a name cannot be taken, if it cannot; the stores are
    // asked as well when the name is to receive members at once.
    bool refuseName(const std::u16string& name, bool mustBeUnusedInStores);
    void enableMemberButtons(bool enabled);
    std::u16string selectedDistributor() const;
    void runOperation(DistributorOperationDialog& dialog);

    DialogPresenter& dialogs_;
    std::shared_ptr<LocalisationProvider> lp_;
    std::shared_ptr<abstractViewLogic> handsetLogic_;
    std::u16string handsetName_;
    std::u16string handsetIndex_;
    bool aFlag_ = false;
    WizardStep step_ = WizardStep::List;
    WizardHelp help_ = WizardHelp::ListPage;
    DistributorSendEntryPoint send_;
    std::array<bool, static_cast<std::size_t>(Command::Count)> busy_{};
};

// The wizard as the one the directory page's command opens, its Send running
// the given dialog, its forms opened by the given presenter; throws
// std::invalid_argument without either.
DistributorWizardEntryPoint distributorWizard(DistributorSendEntryPoint send, std::shared_ptr<DialogPresenter> dialogs);

}  // namespace pellion::lists
