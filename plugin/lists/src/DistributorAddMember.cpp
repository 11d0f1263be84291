/*
 * Runs a modal dialog that picks entries from the stores and adds them to one distributor. Loading
 * fills the store combo and then the candidate list; Command2 moves selected candidates to the
 * second list, and OK writes them. Until OK, the picks live only in lstSelected and in chosen_,
 * the set of position and id pairs by which filling leaves out entries already picked. Filling,
 * moving and writing each run inside a worker dialog, so the distributor, logic and localisation
 * objects must be stored before the first worker starts.
 */
#include "lists/DistributorAddMember.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "control/Help.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "control/LongOperationDialog.h"
#include "logic/LocalisationProvider.h"
#include "logic/abstractViewLogic.h"
#include "platform/modal.h"
#include "common/QtText.h"
#include "platform/scope_exit.h"

namespace pellion::lists {

using views::toQString;

using platform::ComPtr;

namespace {

constexpr const char* kObject = "dlgDistributorAddMember";
constexpr const char16_t* kTemporaryStore = u"DeviceTemporaryStorage";

// One of the dialog's button-less workers.
class AddMemberWorker final : public LongOperationDialog {
public:
    AddMemberWorker(std::string objectName, QWidget* owner, std::function<void(AddMemberWorker&)> work)
        : LongOperationDialog(std::move(objectName), owner), work_(std::move(work)) {}

protected:
    // The work receives the worker itself, which lets WriteSelection use the worker dialog, rather
    // than the form behind it, as the owner for its reports.
    void Run() override { work_(*this); }

private:
    std::function<void(AddMemberWorker&)> work_;
};

// The last name comes first, so the prefix search in TextLookup_Change matches on last names.
QString rowText(dirvex::IABEntry* entry) {
    return toQString(server::property(entry, u"Last Name")) + " " + toQString(server::property(entry, u"First Name"));
}

}  // namespace

dlgDistributorAddMember::dlgDistributorAddMember(DialogPresenter& dialogs, QWidget* owner)
    : QDialog(owner), dialogs_(dialogs) {
    setObjectName("dlgDistributorAddMember");
    setProperty("Tag", QStringLiteral("Directory_UI_Select_name"));
    auto label = [this](const char* name, const char* tag) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setProperty("Tag", QString::fromLatin1(tag));
        // The tag doubles as the first text, so a label reads as its tag unless a caption replaces
        // it later.
        l->setText(QString::fromLatin1(tag));
        return l;
    };
    auto button = [this](const char* name, const char* tag) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        if (tag) b->setProperty("Tag", QString::fromLatin1(tag));
        b->setText(QString::fromLatin1(tag ? tag : "OK"));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the
        // lookup field would then click one of them.
        b->setAutoDefault(false);
        return b;
    };
    cmbWAB = new QComboBox(this);
    cmbWAB->setObjectName("cmbWAB");
    TextLookup = new QLineEdit(this);
    TextLookup->setObjectName("TextLookup");
    lstEntries = new QListWidget(this);
    lstEntries->setObjectName("lstEntries");
    lstEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt may measure one row and reuse its size for the rest, which holds as long as every row is
    // a single line in the same font.
    lstEntries->setUniformItemSizes(true);
    lstSelected = new QListWidget(this);
    lstSelected->setObjectName("lstSelected");
    lstSelected->setUniformItemSizes(true);
    Command2 = button("Command2", "WizardARROW");
    OKButton = button("OKButton", nullptr);
    CancelButton = button("CancelButton", "Cancel");
    cmdHelp = button("cmdHelp", "Help");

    auto* grid = new QGridLayout(this);
    grid->addWidget(label("lblShowNameFrom", "Directory_UI_Show_name_from"), 0, 0);
    grid->addWidget(cmbWAB, 1, 0);
    grid->addWidget(label("lblEnterName", "Directory_UI_Enter_name_or_choose_from_the_list"), 2, 0);
    grid->addWidget(TextLookup, 3, 0);
    grid->addWidget(lstEntries, 4, 0);
    grid->addWidget(Command2, 4, 1, Qt::AlignVCenter);
    grid->addWidget(label("lblAddressee", "Directory_UI_Addressee"), 3, 2);
    grid->addWidget(lstSelected, 4, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {OKButton, CancelButton, cmdHelp}) buttons->addWidget(b);
    grid->addLayout(buttons, 5, 0, 1, 3);
    resize(560, 400);

    // The activated signal comes from a choice by the user, not from setCurrentIndex, which is why
    // load calls cmbWAB_Click itself.
    connect(cmbWAB, qOverload<int>(&QComboBox::activated), this, [this] { cmbWAB_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(TextLookup, &QLineEdit::textEdited, this, [this] { TextLookup_Change(); });
}

dlgDistributorAddMember::~dlgDistributorAddMember() = default;

void dlgDistributorAddMember::load(const std::vector<std::u16string>&, const std::u16string& distributor,
                                   std::shared_ptr<abstractViewLogic> pcLogic,
                                   ComPtr<dirvex::IABDistributors> lists, std::shared_ptr<LocalisationProvider> lp) {
    guarded({kObject, "Load"}, [&] {
        mstrCurrentDistributor = distributor;
        pclogic = std::move(pcLogic);
        oDistribs = std::move(lists);
        lp_ = std::move(lp);
        if (lp_) lp_->SetDialogCaptions(*this);
        const auto names = pclogic ? pclogic->GetProviderNames() : nullptr;
        const auto types = pclogic ? pclogic->getProviderTypes() : nullptr;
        if (!names || !types) server::throwObjectNotSet();
        // Filling the combo selects its first line without a click: the
        // candidates are filled once, below.
        const QSignalBlocker quiet(cmbWAB);
        // Positions count from 1 and pair a name with the type at the same position. The position
        // is kept as item data because skipping the temporary store shifts the rows: with three
        // stores and the second one temporary, rows 0 and 1 carry positions 1 and 3.
        for (LONG position = 1; position <= names->count(); ++position)
            if (types->item(position) != kTemporaryStore) cmbWAB->addItem(toQString(names->item(position)), position);
        cmbWAB->setCurrentIndex(cmbWAB->count() > 0 ? 0 : -1);
    });
    cmbWAB_Click();
}

// Returns the stored position, not the combo row. Since positions start at 1, 0 is free to mean
// that no store is selected.
LONG dlgDistributorAddMember::currentPosition() const {
    return cmbWAB->currentIndex() < 0 ? 0 : static_cast<LONG>(cmbWAB->currentData().toInt());
}

ComPtr<dirvex::IABProvider> dlgDistributorAddMember::getcurrentprovider() const {
    return stores().provider(currentPosition());
}

std::u16string dlgDistributorAddMember::getcurrentproviderdevtype() const {
    return stores().deviceType(currentPosition());
}

// The pair is needed because an id is looked up within its own store: a picked (1, 7) must not
// hide entry 7 of the store at position 3.
bool dlgDistributorAddMember::ItemInSelection(LONG position, LONG id) const {
    return chosen_.count({position, id}) != 0;
}

void dlgDistributorAddMember::FillCandidates() {
    // Set up before the list is hidden, so the list is shown again even when one of the calls
    // below throws.
    const platform::ScopeExit showAgain([list = lstEntries] { list->show(); });
    lstEntries->hide();
    const DistributorStores lists = stores();
    const LONG position = currentPosition();
    ComPtr<dirvex::IABProvider> provider = lists.provider(position);
    ComPtr<dirvex::IABEntries> entries = server::entries(server::require(provider));
    const std::vector<LONG> ids = server::idents(entries.get());
    // Cleared only after the entries and ids have been fetched. If fetching throws, the previous
    // rows stay, and they still move correctly because each row carries its own position and id.
    lstEntries->clear();
    PcEntry entry{position, lists.deviceType(position), 0};
    for (LONG id : ids) {
        entry.id = id;
        // Leaves out entries already picked in this dialog and those that are already members, so
        // neither can be picked a second time. Only the id changes between rounds; position and
        // device type stay those of the current store.
        if (ItemInSelection(position, id) || lists.isIn(mstrCurrentDistributor, entry)) continue;
        ComPtr<dirvex::IABEntry> item = server::item(entries.get(), id);
        auto* row = new QListWidgetItem(rowText(server::require(item)));
        row->setData(PositionRole, static_cast<int>(position));
        row->setData(IdRole, static_cast<int>(id));
        lstEntries->addItem(row);
    }
}

void dlgDistributorAddMember::MoveSelected() {
    for (int i = 0; i < lstEntries->count();) {
        QListWidgetItem* row = lstEntries->item(i);
        if (!row->isSelected()) {
            ++i;
            continue;
        }
        // One row that cannot be moved does not keep the others.
        guarded({"DistAddmemberAddEntsDlg", "Run"}, [&] {
            // Position and id come from the row, not from the combo, so the entry is looked up in
            // the store that the row was filled from.
            const LONG position = row->data(PositionRole).toInt();
            const LONG id = row->data(IdRole).toInt();
            ComPtr<dirvex::IABProvider> store = stores().provider(position);
            ComPtr<dirvex::IABEntry> entry = server::item(server::entries(server::require(store)).get(), id);
            auto* chosen = new QListWidgetItem(rowText(server::require(entry)));
            chosen->setData(PositionRole, static_cast<int>(position));
            chosen->setData(IdRole, static_cast<int>(id));
            lstSelected->addItem(chosen);
            // Recorded last, once the row is in lstSelected. The two must stay in step:
            // FillCandidates consults only chosen_, while WriteSelection walks only lstSelected.
            chosen_.insert({position, id});
        });
        // Taking the row out moves the next one to index i, so i is not advanced here. With rows 2
        // and 3 selected, removing row 2 makes the old row 3 the new row 2, and the loop looks at
        // it next. takeItem hands over ownership, hence the delete.
        delete lstEntries->takeItem(i);
    }
}

void dlgDistributorAddMember::WriteSelection(QWidget* reportOwner) {
    const DistributorStores lists = stores();
    StoreEdits edits(lists, dialogs_, reportOwner);
    for (int i = 0; i < lstSelected->count(); ++i) {
        const QListWidgetItem* row = lstSelected->item(i);
        PcEntry entry;
        entry.position = row->data(PositionRole).toInt();
        entry.id = row->data(IdRole).toInt();
        // The rows hold only position and id; the device type is looked up again from the
        // position, since the distributor calls identify an entry by type and id.
        entry.deviceType = lists.deviceType(entry.position);
        edits.touched(entry.position);
        lists.add(entry, mstrCurrentDistributor);
    }
    // The stores are written once, after all picks have been added. mResult changes only on
    // Written; with another outcome, or an exception on the way, it keeps its earlier value.
    if (edits.write() == WriteOutcome::Written) mResult = AddMemberResult::Written;
}

// Common start for the three workers. load comes before showModal, so the worker has its
// localisation object by the time it is shown.
void dlgDistributorAddMember::runWorker(LongOperationDialog& worker) {
    worker.load(lp_);
    worker.SetCommandLabel(u"");
    worker.showModal();
}

void dlgDistributorAddMember::cmbWAB_Click() {
    guarded({kObject, "cmbWAB_Click"}, [&] {
        AddMemberWorker worker("DistAddmemberChgProvDlg", this, [this](AddMemberWorker&) { FillCandidates(); });
        runWorker(worker);
    });
}

void dlgDistributorAddMember::Command2_Click() {
    guarded({kObject, "Command2_Click"}, [&] {
        AddMemberWorker worker("DistAddmemberAddEntsDlg", this, [this](AddMemberWorker&) { MoveSelected(); });
        runWorker(worker);
    });
}

void dlgDistributorAddMember::OKButton_Click() {
    guarded({kObject, "OKButton_Click"}, [&] {
        AddMemberWorker worker("DistAddmemberOKDlg", this, [this](AddMemberWorker& self) { WriteSelection(&self); });
        runWorker(worker);
        // Reached once runWorker returns normally, even if the write ended in something other than
        // Written; mResult carries that difference.
        hide();
    });
}

// There is nothing to undo, because picks do not reach a store before WriteSelection.
void dlgDistributorAddMember::CancelButton_Click() { hide(); }

void dlgDistributorAddMember::cmdHelp_Click() { showHelpContext(this, HelpContext); }

// Moves the selection to the first row that starts with the typed text. A match in the same case
// wins over an earlier row that differs in case: typing "me" with the rows "Meier" and "mehl"
// selects "mehl". Only without such a row does the second pass compare in lower case and find
// "Meier". Empty text, or text without a match, leaves the selection alone.
void dlgDistributorAddMember::TextLookup_Change() {
    const QString typed = TextLookup->text();
    if (typed.isEmpty()) return;
    QListWidgetItem* match = nullptr;
    for (int i = 0; i < lstEntries->count() && !match; ++i)
        if (lstEntries->item(i)->text().startsWith(typed, Qt::CaseSensitive)) match = lstEntries->item(i);
    const QString lower = typed.toLower();
    for (int i = 0; i < lstEntries->count() && !match; ++i)
        if (lstEntries->item(i)->text().toLower().startsWith(lower)) match = lstEntries->item(i);
    if (!match) return;
    lstEntries->clearSelection();
    lstEntries->scrollToItem(match, QAbstractItemView::PositionAtTop);
    match->setSelected(true);
    // The Select flag adds to the selection instead of replacing it, so the earlier clearSelection
    // is what leaves the match as the single selected row.
    lstEntries->setCurrentItem(match, QItemSelectionModel::Select);
}

void dlgDistributorAddMember::SelectAll() {
    guarded({kObject, "SelectAll"}, [&] {
        lstEntries->hide();
        lstEntries->selectAll();
        lstEntries->show();
    });
}

void dlgDistributorAddMember::keyReleaseEvent(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+A falls through to QDialog. As this
    // handles the release, Ctrl must still be down when A comes up.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier && lstEntries->hasFocus()) {
        SelectAll();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void DistributorAddMember(DialogPresenter& dialogs, QWidget* owner, const std::vector<std::u16string>& distributorNames,
                          const std::u16string& distributor, std::shared_ptr<abstractViewLogic> pcLogic,
                          ComPtr<dirvex::IABDistributors> lists, std::shared_ptr<LocalisationProvider> lp) {
    guarded({"Dialogs", "DistributorAddMember"}, [&] {
        // The form lives on the stack for the whole modal run and must be loaded before it is
        // shown.
        dlgDistributorAddMember form(dialogs, owner);
        form.load(distributorNames, distributor, std::move(pcLogic), std::move(lists), std::move(lp));
        platform::execModal(form);
    });
}

}  // namespace pellion::lists
