/*
 * Runs a modal wizard whose list, members and send pages share one grid cell. A command sets step_
 * and then calls UpdateWizardPage, which fills that page and hides the other two. The known names
 * live in moDistributors, from which the list widget is filled, and mstrCurrentDistributor carries
 * the chosen name to the other pages. Lengthy work goes through runOperation, which shows an
 * operation dialog that has been handed the wizard. setSendDialog and load must come before the
 * wizard is shown, because the pages read lp_ and the send step calls send_.
 */
#include "lists/DistributorWizard.h"

#include <stdexcept>

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "control/Dialogs.h"
#include "control/Help.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "lists/DistributorAddMember.h"
#include "lists/DistributorOperations.h"
#include "logic/LocalisationProvider.h"
#include "logic/abstractViewLogic.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "common/QtText.h"
#include "platform/scope_exit.h"

namespace pellion::lists {

using views::toQString;

using platform::ComPtr;

namespace {

constexpr const char* kObject = "dlgDistributorWizard";
constexpr const char* kTitleCaption = "Directory_UI_Distributor__Wizard";
constexpr const char* kNameExistsCaption = "Directory_UI_Name_already_exists";
constexpr const char* kNameInvalidCaption = "Directory_UI_Distributor_name_invalid";
constexpr int kPanelMargin = 8;

// One setting shared by all wizards of the process, one second until setReadPause changes it.
// Being a local static, it is set up on first use.
std::chrono::milliseconds& pauseSetting() {
    static std::chrono::milliseconds pause{1000};
    return pause;
}

// The search goes on behind the inserted text, so a name that itself contains the marker is not
// expanded again. With text "A <<>>" and by "B<<>>", the marker is found at 2, the next search
// starts at 7, the end of the new text, and the loop stops.
std::u16string replaced(std::u16string text, const std::u16string& marker, const std::u16string& by) {
    for (std::size_t at = text.find(marker); at != std::u16string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
    return text;
}

// The tag is kept as a property besides being the first visible text, so the key survives when the
// text is replaced. A null tag is for buttons whose text UpdateWizardPage sets page by page.
QPushButton* button(QWidget* parent, const char* name, const char* tag) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    if (tag) {
        b->setProperty("Tag", QString::fromLatin1(tag));
        b->setText(QString::fromLatin1(tag));
    }
    // QPushButton turns autoDefault on inside a dialog; switched off, the Enter key does not press
    // whichever button happens to have the focus.
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const char* tag) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    if (tag) {
        l->setProperty("Tag", QString::fromLatin1(tag));
        l->setText(QString::fromLatin1(tag));
    }
    return l;
}

}  // namespace

// Sets a command's busy flag for its run; a command that finds any flag set
// does nothing, since clicks still arrive while an operation dispatches
// messages.
class dlgDistributorWizard::Busy {
public:
    // free_ is worked out in the initialiser list, before this command's own flag goes up;
    // otherwise the command would find itself busy.
    Busy(dlgDistributorWizard& wizard, Command command)
        : flags_(wizard.busy_), command_(static_cast<std::size_t>(command)), free_(!wizard.anyBusy()) {
        if (free_) flags_[command_] = true;
    }
    ~Busy() {
        // A refused command must not lower the flag, as it may belong to an earlier run of the
        // same command that is still under way.
        if (free_) flags_[command_] = false;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    explicit operator bool() const { return free_; }

private:
    std::array<bool, static_cast<std::size_t>(Command::Count)>& flags_;
    std::size_t command_;
    bool free_;
};

std::chrono::milliseconds dlgDistributorWizard::readPause() { return pauseSetting(); }
void dlgDistributorWizard::setReadPause(std::chrono::milliseconds pause) { pauseSetting() = pause; }

dlgDistributorWizard::dlgDistributorWizard(DialogPresenter& dialogs, QWidget* owner)
    : QDialog(owner), dialogs_(dialogs) {
    setObjectName("dlgDistributorWizard");
    setProperty("Tag", QStringLiteral("Directory_UI_Distributor__Wizard"));
    buildPages();
}

dlgDistributorWizard::~dlgDistributorWizard() = default;

// Builds the three pages and the button row once and connects the signals last, so the handlers
// cannot run while widgets are still missing. Pages are later switched by visibility alone.
void dlgDistributorWizard::buildPages() {
    cmdWizBut1 = button(this, "cmdWizBut1", nullptr);
    cmdWizBut2 = button(this, "cmdWizBut2", nullptr);
    cmdCancel = button(this, "cmdCancel", "Cancel");
    cmdHelp = button(this, "cmdHelp", "Help");

    picStep1 = new QWidget(this);
    picStep1->setObjectName("picStep1");
    lstDistributors = new QListWidget(picStep1);
    lstDistributors->setObjectName("lstDistributors");
    lstDistributors->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdNew = button(picStep1, "cmdNew", "New");
    cmdDelete = button(picStep1, "cmdDelete", "Delete");
    cmdRename = button(picStep1, "cmdRename", "Rename");
    cmdCopy = button(picStep1, "cmdCopy", "Copy");
    cmdMembers = button(picStep1, "cmdMembers", "Members3DOTS");
    {
        auto* commands = new QVBoxLayout;
        for (QPushButton* b : {cmdNew, cmdDelete, cmdRename, cmdCopy, cmdMembers}) commands->addWidget(b);
        commands->addStretch();
        auto* grid = new QGridLayout(picStep1);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(label(picStep1, "lblStep1Intro", "Directory_UI_In_this_dialog_you_can_manage_your_distributor_lists"),
                        0, 0, 1, 2);
        grid->addWidget(label(picStep1, "lblStep1List", "Directory_UI_List_of_distributors"), 1, 0, 1, 2);
        grid->addWidget(lstDistributors, 2, 0);
        grid->addLayout(commands, 2, 1);
    }

    picStep2 = new QWidget(this);
    picStep2->setObjectName("picStep2");
    lblHandsetName = label(picStep2, "lblHandsetName", nullptr);
    lblDistrib = label(picStep2, "lblDistrib", nullptr);
    OptionDeleteContents = new QRadioButton(picStep2);
    OptionDeleteContents->setObjectName("OptionDeleteContents");
    OptionDeleteContents->setProperty("Tag", QStringLiteral("Directory_UI_Delete_existing_device_directory_first"));
    OptionOverwriteContents = new QRadioButton(picStep2);
    OptionOverwriteContents->setObjectName("OptionOverwriteContents");
    OptionOverwriteContents->setProperty("Tag", QStringLiteral("Directory_UI_Add_tooverwrite_existing_device_directory"));
    imgAFlagWarning = new QLabel(picStep2);
    imgAFlagWarning->setObjectName("imgAFlagWarning");
    imgAFlagWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    lblAFlagWarning = label(picStep2, "lblAFlagWarning", "Directory_UI_There_are_changes_in_the_device_directory");
    {
        auto* grid = new QGridLayout(picStep2);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(label(picStep2, "lblSendIntro", "SendTheMembersOfDISTToHands"), 0, 0, 1, 2);
        grid->addWidget(lblDistrib, 1, 0, 1, 2);
        grid->addWidget(lblHandsetName, 2, 0, 1, 2);
        grid->addWidget(OptionDeleteContents, 3, 0, 1, 2);
        grid->addWidget(OptionOverwriteContents, 4, 0, 1, 2);
        grid->addWidget(imgAFlagWarning, 5, 0);
        grid->addWidget(lblAFlagWarning, 5, 1);
        grid->addWidget(label(picStep2, "lblSendRemark", "SendTheMembersOfDISTToHandsRemark"), 6, 0, 1, 2);
        grid->setRowStretch(7, 1);
        grid->setColumnStretch(1, 1);
    }

    picMembers = new QWidget(this);
    picMembers->setObjectName("picMembers");
    lvListView = new QTreeWidget(picMembers);
    lvListView->setObjectName("lvListView");
    lvListView->setRootIsDecorated(false);
    lvListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvListView->setColumnCount(2);
    lblMembersOfDIST = label(picMembers, "lblMembersOfDIST", nullptr);
    cmdAddEntry = button(picMembers, "cmdAddEntry", "AddEntry");
    cmdDeleteEntry = button(picMembers, "cmdDeleteEntry", "DeleteEntry");
    {
        auto* commands = new QVBoxLayout;
        commands->addWidget(cmdAddEntry);
        commands->addWidget(cmdDeleteEntry);
        commands->addStretch();
        auto* grid = new QGridLayout(picMembers);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(lblMembersOfDIST, 0, 0, 1, 2);
        grid->addWidget(lvListView, 1, 0);
        grid->addLayout(commands, 1, 1);
        grid->addWidget(label(picMembers, "lblMembersCheck", "Directory_UI_Please_check_your_members_of_the_distribution_list"),
                        2, 0, 1, 2);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {cmdWizBut1, cmdWizBut2, cmdCancel, cmdHelp}) buttons->addWidget(b);
    auto* pages = new QGridLayout;
    // The three pages lie in the same cell, so exactly one may be visible at a time;
    // UpdateWizardPage sees to that.
    for (QWidget* page : {picStep1, picStep2, picMembers}) pages->addWidget(page, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    layout->addLayout(pages, 1);
    layout->addLayout(buttons);
    resize(520, 380);

    connect(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdRename, &QPushButton::clicked, this, [this] { cmdRename_Click(); });
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(cmdMembers, &QPushButton::clicked, this, [this] { cmdMembers_Click(); });
    connect(cmdWizBut1, &QPushButton::clicked, this, [this] { cmdWizBut1_Click(); });
    connect(cmdWizBut2, &QPushButton::clicked, this, [this] { cmdWizBut2_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(cmdAddEntry, &QPushButton::clicked, this, [this] { cmdAddEntry_Click(); });
    connect(cmdDeleteEntry, &QPushButton::clicked, this, [this] { cmdDeleteEntry_Click(); });
    connect(lstDistributors, &QListWidget::itemSelectionChanged, this, [this] { lstDistributors_Click(); });
}

// Brings the wizard to its starting state from the arguments. The order matters: the captions come
// first because operations and pages use lp_, the distributors object is created before the
// reading that may need it, and the list page is drawn last because it copies moDistributors.
void dlgDistributorWizard::load(const DistributorWizardArguments& arguments) {
    guarded({kObject, "Load"}, [&] {
        lp_ = arguments.lp;
        if (lp_) lp_->SetDialogCaptions(*this);
        busy_.fill(false);
        aFlag_ = arguments.aFlag;
        pclogic = arguments.pcLogic;
        handsetLogic_ = arguments.handsetLogic;
        handsetName_ = arguments.handsetName;
        // Kept as text and turned back into a number when the send arguments are filled.
        handsetIndex_ = platform::utf8ToUtf16(std::to_string(arguments.handsetIndex));
        help_ = WizardHelp::ListPage;
        // Lets go of the object from an earlier load before putVoid receives the new one.
        oDistribs.reset();
        server::check(CoCreateInstance(dirvex::CLSID_ABDistributors, nullptr, CLSCTX_INPROC_SERVER,
                                       dirvex::IABDistributors::iid, oDistribs.putVoid()));
        // Names from an earlier load would otherwise stay, since addDistributor only appends.
        moDistributors.clear();
        DlgDistWizInit reading(this);
        runOperation(reading);
        step_ = WizardStep::List;
        UpdateWizardPage();
    });
}

// Common path for the operation dialogs. Texts, wizard and label are handed over before showModal,
// so fields of a particular operation, such as oldname and newname, must be set by the caller
// beforehand.
void dlgDistributorWizard::runOperation(DistributorOperationDialog& dialog) {
    dialog.load(lp_);
    dialog.setDistWizard(*this);
    dialog.SetCommandLabel(u"");
    dialog.showModal();
}

// Rebuilds the list widget from moDistributors and selects the first row, so an earlier selection
// is lost.
void dlgDistributorWizard::LoadDistributors() {
    guarded({kObject, "LoadDistributors"}, [&] {
        lstDistributors->clear();
        for (const auto& name : moDistributors) lstDistributors->addItem(toQString(name));
        if (lstDistributors->count() > 0) {
            lstDistributors->setCurrentRow(0);
            lstDistributors->item(0)->setSelected(true);
        }
        // Called directly as well, because filling an already empty list with no names changes no
        // selection and sends no signal; the buttons would then keep their old state.
        lstDistributors_Click();
    });
}

// The key travels in the user data of column 0 and is not shown, so a row can be traced back to
// its entry whatever its two texts say.
void dlgDistributorWizard::AddItemToListView(const std::u16string& text, const std::u16string& subItemText,
                                             const std::u16string& key) {
    auto* row = new QTreeWidgetItem(lvListView, QStringList{toQString(text), toQString(subItemText)});
    row->setData(0, Qt::UserRole, toQString(key));
}

// Changes the list of names only, not the stores. A name that is not in the list is ignored.
void dlgDistributorWizard::deleteDistributor(const std::u16string& name) {
    const auto found = std::find(moDistributors.begin(), moDistributors.end(), name);
    if (found != moDistributors.end()) moDistributors.erase(found);
}

// Appends the name unless it is present already, and tells the caller which happened. The
// comparison is exact, so names that differ only in case count as two.
bool dlgDistributorWizard::addDistributor(const std::u16string& name) {
    if (std::find(moDistributors.begin(), moDistributors.end(), name) != moDistributors.end()) return false;
    moDistributors.push_back(name);
    return true;
}

void dlgDistributorWizard::LoadDistributorMembers() {
    DlgDistWizLoadDistribMembers reading(this);
    runOperation(reading);
}

void dlgDistributorWizard::SelectAll() {
    lvListView->hide();
    lvListView->selectAll();
    lvListView->show();
}

// Expects step_, and for the send and members pages also mstrCurrentDistributor, to be set
// already. It uses lp_ without a check, so load must have been given one. The page is filled
// before it is shown.
void dlgDistributorWizard::UpdateWizardPage() {
    QWidget* shown = nullptr;
    switch (step_) {
        case WizardStep::List:
            help_ = WizardHelp::ListPage;
            LoadDistributors();
            shown = picStep1;
            cmdWizBut1->hide();
            // The second button goes on to the send page here and on the members page, but starts
            // the sending on the send page, so its text has to be set for each page.
            cmdWizBut2->setText(toQString(lp_->mstrWizardNEXT));
            break;
        case WizardStep::Send:
            help_ = WizardHelp::SendPage;
            shown = picStep2;
            cmdWizBut1->show();
            cmdWizBut1->setText(toQString(lp_->mstrWizardPREV));
            cmdWizBut2->setText(toQString(lp_->mstrSend));
            lblHandsetName->setText(toQString(handsetName_));
            lblDistrib->setText(toQString(mstrCurrentDistributor));
            // Set on each entry to the page, so a choice made on an earlier visit does not carry
            // over. The two radio buttons share a parent, so checking this one clears the other.
            OptionDeleteContents->setChecked(true);
            imgAFlagWarning->setVisible(aFlag_);
            lblAFlagWarning->setVisible(aFlag_);
            break;
        case WizardStep::Members:
            help_ = WizardHelp::MembersPage;
            LoadDistributorMembers();
            shown = picMembers;
            cmdWizBut1->show();
            cmdWizBut1->setText(toQString(lp_->mstrWizardPREV));
            cmdWizBut2->setText(toQString(lp_->mstrWizardNEXT));
            lblMembersOfDIST->setText(toQString(replaced(lp_->mstrMembersOfDIST, u"<<>>", mstrCurrentDistributor)));
            // Has to follow LoadDistributorMembers, which determines how many rows there are.
            cmdDeleteEntry->setEnabled(lvListView->topLevelItemCount() > 0);
            break;
    }
    for (QWidget* page : {picStep1, picStep2, picMembers}) page->setVisible(page == shown);
}

bool dlgDistributorWizard::anyBusy() const {
    return std::any_of(busy_.begin(), busy_.end(), [](bool flag) { return flag; });
}

// A list can have a current row that is not selected, so both are tested. Without a selected row
// the result is an empty string.
std::u16string dlgDistributorWizard::selectedDistributor() const {
    QListWidgetItem* row = lstDistributors->currentItem();
    return row && row->isSelected() ? row->text().toStdU16String() : std::u16string();
}

void dlgDistributorWizard::lstDistributors_Click() {
    const bool selected = !lstDistributors->selectedItems().isEmpty();
    for (QPushButton* b : {cmdDelete, cmdRename, cmdCopy, cmdMembers}) b->setEnabled(selected);
    // On the other pages this button does not depend on the list selection, so a change there must
    // not disable it.
    if (step_ == WizardStep::List) cmdWizBut2->setEnabled(selected);
}

// Asks until the user cancels or take accepts the name. The text is handed to each further input
// box as the earlier one left it, so a refused name can be corrected instead of typed anew. take
// returns false to ask again and is expected to have told the user why.
void dlgDistributorWizard::askForName(const char* promptKey, WizardHelp help, std::u16string text, bool preselect,
                                      const std::function<bool(const std::u16string&)>& take) {
    for (;;) {
        help_ = help;
        const DialogResult answer = LocalisedInputBox(*lp_, kTitleCaption, promptKey, text, this,
                                                      preselect ? Preselect::Yes : Preselect::No,
                                                      static_cast<int>(help));
        // Reset before take runs, so message boxes and operations started from there find the help
        // topic of the list page.
        help_ = WizardHelp::ListPage;
        if (answer != DialogResult::OK || take(text)) return;
    }
}

// Returns true when the name may not be used, after telling the user. The stores are searched only
// for a rename or copy, and only if the name is not in moDistributors, because that search visits
// entry after entry.
bool dlgDistributorWizard::refuseName(const std::u16string& name, bool mustBeUnusedInStores) {
    // A "," or a blank name cannot be stored: the text of an entry would give
    // back two lists, or none.
    if (checkDistributorName(name) != NameProblem::None) {
        LocalisedMsgBox(dialogs_, *lp_, kNameInvalidCaption, MB_ICONWARNING, kTitleCaption);
        return true;
    }
    // Entries of a store the list page does not read (the temporary store)
    // may hold the name: giving them more members would merge two lists.
    const bool exists = std::find(moDistributors.begin(), moDistributors.end(), name) != moDistributors.end() ||
                        (mustBeUnusedInStores && stores().isHeldAnywhere(name));
    if (exists) LocalisedMsgBox(dialogs_, *lp_, kNameExistsCaption, MB_ICONWARNING, kTitleCaption);
    return exists;
}

void dlgDistributorWizard::cmdNew_Click() {
    Busy busy(*this, Command::New);
    if (!busy) return;
    guarded({kObject, "cmdNew_Click"}, [&] {
        askForName("Directory_UI_Please_enter_the_name_for_the_new_distributor_list", WizardHelp::NewName, u"", false,
                   [&](const std::u16string& name) {
                       // No store is touched here: a new distributor is just a name in
                       // moDistributors until an entry is given it. That is why the search through
                       // the stores is left out.
                       if (refuseName(name, false) || !addDistributor(name)) return false;
                       LoadDistributors();
                       return true;
                   });
    });
}

void dlgDistributorWizard::cmdDelete_Click() {
    Busy busy(*this, Command::Delete);
    if (!busy) return;
    guarded({kObject, "cmdDelete_Click"}, [&] {
        if (LocalisedMsgBox(dialogs_, *lp_, "Directory_UI_Do_you_really_want_to_delete_this_distributor",
                            MB_OKCANCEL, kTitleCaption) != IDOK)
            return;
        DlgDistWizDeleteDistributor deleting(this);
        runOperation(deleting);
    });
}

void dlgDistributorWizard::cmdRename_Click() {
    Busy busy(*this, Command::Rename);
    if (!busy) return;
    guarded({kObject, "cmdRename_Click"}, [&] {
        const std::u16string oldName = selectedDistributor();
        askForName("Directory_UI_Please_enter_the_new_name_for_the_distributor", WizardHelp::RenameName, oldName, true,
                   [&](const std::u16string& name) {
                       // Must come before refuseName, which would find the unchanged name in
                       // moDistributors and report it as taken. Accepting it ends the dialog
                       // without any work.
                       if (name == oldName) return true;
                       // The new name joins moDistributors before the operation starts; the old
                       // one is still in the list at that point.
                       if (refuseName(name, true) || !addDistributor(name)) return false;
                       DlgDistWizRenameDistributor renaming(this);
                       renaming.oldname = oldName;
                       renaming.newname = name;
                       runOperation(renaming);
                       return true;
                   });
    });
}

// Works like a rename, except that the suggested name is built from the mstrCopyOf text with the
// old name in place of its marker. Accepting the suggestion unchanged still runs the checks, so a
// second copy under the same name is refused.
void dlgDistributorWizard::cmdCopy_Click() {
    Busy busy(*this, Command::Copy);
    if (!busy) return;
    guarded({kObject, "cmdCopy_Click"}, [&] {
        const std::u16string oldName = selectedDistributor();
        askForName("Directory_UI_Please_enter_the_name_for_the_copied_distributor_list", WizardHelp::CopyName,
                   replaced(lp_->mstrCopyOf, u"<<>>", oldName), true, [&](const std::u16string& name) {
                       if (refuseName(name, true) || !addDistributor(name)) return false;
                       DlgDistWizCopyDistributor copying(this);
                       copying.oldname = oldName;
                       copying.newname = name;
                       runOperation(copying);
                       return true;
                   });
    });
}

void dlgDistributorWizard::cmdMembers_Click() {
    Busy busy(*this, Command::Members);
    if (!busy) return;
    guarded({kObject, "cmdMembers_Click"}, [&] {
        // Stored before the page changes, because the heading of the members page is made from it.
        mstrCurrentDistributor = selectedDistributor();
        step_ = WizardStep::Members;
        UpdateWizardPage();
    });
}

// Goes back to the list page from either other page. After list, members and send, one press
// therefore leads to the list, not to the members.
void dlgDistributorWizard::cmdWizBut1_Click() {
    Busy busy(*this, Command::Back);
    if (!busy) return;
    guarded({kObject, "cmdWizBut1_Click"}, [&] {
        if (step_ == WizardStep::List) return;
        step_ = WizardStep::List;
        UpdateWizardPage();
    });
}

// On the send page this passes the collected choices to the send dialog and hides the wizard; on
// the other two it moves on to the send page.
void dlgDistributorWizard::cmdWizBut2_Click() {
    Busy busy(*this, Command::Next);
    if (!busy) return;
    guarded({kObject, "cmdWizBut2_Click"}, [&] {
        if (step_ == WizardStep::Send) {
            pellion::DistributorSendArguments send;
            send.pcLogic = pclogic;
            send.handsetLogic = handsetLogic_;
            send.distributorName = mstrCurrentDistributor;
            // stol throws on text that is not a number; load wrote this text with to_string, so it
            // converts back to the same index.
            send.handsetIndex = std::stol(platform::utf16ToUtf8(handsetIndex_));
            send.deleteFirst = OptionDeleteContents->isChecked() ? DeleteFirst::Yes : DeleteFirst::No;
            send.distributors = oDistribs;
            send.localisation = lp_;
            if (!send_) throw std::logic_error("the distributor wizard has no send dialog");
            send_(this, send);
            // The wizard's work ends with the send.
            hide();
            return;
        }
        // Coming from the members page, the hidden list still has the row that cmdMembers_Click
        // used, since the list is refilled only on the list page.
        mstrCurrentDistributor = selectedDistributor();
        step_ = WizardStep::Send;
        UpdateWizardPage();
    });
}

// Hides the wizard only when no command is running, so an operation does not lose its wizard
// halfway.
void dlgDistributorWizard::cmdCancel_Click() {
    if (anyBusy()) return;
    hide();
}

void dlgDistributorWizard::cmdHelp_Click() {
    if (anyBusy()) return;
    showHelpContext(this, helpContextId());
}

// Besides the add and delete buttons this covers the shared button row, so the page cannot be left
// while it is off. Deleting needs at least one row, even when the others are enabled.
void dlgDistributorWizard::enableMemberButtons(bool enabled) {
    for (QPushButton* b : {cmdAddEntry, cmdWizBut1, cmdWizBut2, cmdCancel, cmdHelp}) b->setEnabled(enabled);
    cmdDeleteEntry->setEnabled(enabled && lvListView->topLevelItemCount() > 0);
}

void dlgDistributorWizard::cmdAddEntry_Click() {
    guarded({kObject, "cmdAddEntry_Click"}, [&] {
        enableMemberButtons(false);
        // Runs on an exception too, before guarded deals with it, so a failed addition does not
        // leave the page disabled.
        const platform::ScopeExit enableAgain([this] { enableMemberButtons(true); });
        DistributorAddMember(dialogs_, this, moDistributors, mstrCurrentDistributor, pclogic, oDistribs, lp_);
        LoadDistributorMembers();
        // Adding members may bring back a name that an earlier removal of the last member took out
        // of moDistributors. If it is still there, addDistributor does nothing.
        if (lvListView->topLevelItemCount() > 0) addDistributor(mstrCurrentDistributor);
    });
}

void dlgDistributorWizard::cmdDeleteEntry_Click() {
    guarded({kObject, "cmdDeleteEntry_Click"}, [&] {
        const platform::ScopeExit enableAgain([this] { enableMemberButtons(true); });
        DlgDistWizDeleteDistribMembers removing(this);
        runOperation(removing);
        LoadDistributorMembers();
        // A distributor without members is no longer held by an entry, so its name leaves the list
        // as well. The list page shows this the next time it is drawn.
        if (lvListView->topLevelItemCount() == 0) deleteDistributor(mstrCurrentDistributor);
    });
}

void dlgDistributorWizard::keyPressEvent(QKeyEvent* event) {
    // The modifiers must be Ctrl alone, so Ctrl+Shift+A goes on to QDialog, as do keys pressed
    // while another widget has the focus.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier && lvListView->hasFocus()) {
        SelectAll();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The window's close button arrives here, while Escape goes straight to reject; both need the busy
// test.
void dlgDistributorWizard::closeEvent(QCloseEvent* event) {
    if (anyBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void dlgDistributorWizard::reject() {
    if (!anyBusy()) QDialog::reject();
}

// Checks both dependencies when the entry point is made, so a missing one shows up then and not at
// the first call. The returned function shares ownership of the presenter, which must outlive the
// wizard that holds a reference to it, and builds a fresh wizard for each call.
DistributorWizardEntryPoint distributorWizard(DistributorSendEntryPoint send,
                                              std::shared_ptr<DialogPresenter> dialogs) {
    if (!send) throw std::invalid_argument("the distributor wizard needs its send dialog");
    if (!dialogs) throw std::invalid_argument("the distributor wizard needs its dialog presenter");
    return [send = std::move(send), dialogs = std::move(dialogs)](QWidget* owner,
                                                                  const DistributorWizardArguments& arguments) {
        dlgDistributorWizard wizard(*dialogs, owner);
        wizard.setSendDialog(send);
        wizard.load(arguments);
        platform::execModal(wizard);
    };
}

}  // namespace pellion::lists
