/*
 * Carries out the distributor wizard's longer operations, each as the Run of a dialog that works
 * on the wizard's stores and widgets. A distributor exists in the stores as a name on its members,
 * so deleting, renaming or copying one means walking the entries and changing that name on each
 * member. StoreEdits collects the positions of the changed stores and writes them after the walk;
 * the write outcome then decides which names leave the wizard's list. Member rows are tied to
 * their entries by a text key, which memberKey builds and entryOfMemberKey takes apart.
 */
#include "lists/DistributorOperations.h"

#include <QEventLoop>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "logic/ServerCalls.h"
#include "lists/DistributorWizard.h"
#include "logic/LocalisationProvider.h"
#include "platform/text.h"
#include "common/RuntimeError.h"
#include "common/QtText.h"

namespace pellion::lists {

using views::toQString;

using platform::ComPtr;

namespace {

constexpr std::int32_t kInvalidProcedureCall = 5;

void pause(std::chrono::milliseconds wait) {
    if (wait.count() <= 0) return;
    // The dialog keeps painting while it waits.
    QEventLoop loop;
    // The timer is started before exec, which blocks until quit arrives. Other events, input
    // included, are handled during the wait.
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec();
}

// The entries object of the store being walked, fetched once per store.
class EntryReader {
public:
    explicit EntryReader(const DistributorStores& stores) : stores_(stores) {}
    ComPtr<dirvex::IABEntry> read(const PcEntry& entry) {
        // Fetches again whenever the position changes, so it pays off when entries arrive grouped
        // by store: positions 1, 1, 3 need two fetches. The initial 0 matches no store, as
        // positions start at 1. The position is stored after the fetch, so a fetch that throws
        // does not mark the new store as loaded.
        if (entry.position != position_) {
            entries_ = server::entries(server::require(stores_.provider(entry.position)));
            position_ = entry.position;
        }
        return server::item(entries_.get(), entry.id);
    }

private:
    const DistributorStores& stores_;
    LONG position_ = 0;
    ComPtr<dirvex::IABEntries> entries_;
};

// Shows a widget again when the scope is left, if it was shown before.
class HiddenWhileFilled {
public:
    // isHidden is true only for a widget hidden explicitly. A list whose window is not on screen
    // yet therefore still counts as shown and gets its show call at the end.
    explicit HiddenWhileFilled(QWidget& widget) : widget_(widget), wasShown_(!widget.isHidden()) {
        if (wasShown_) widget_.hide();
    }
    ~HiddenWhileFilled() {
        if (wasShown_) widget_.show();
    }
    HiddenWhileFilled(const HiddenWhileFilled&) = delete;
    HiddenWhileFilled& operator=(const HiddenWhileFilled&) = delete;

private:
    QWidget& widget_;
    bool wasShown_;
};

std::u16string selectedName(const dlgDistributorWizard& wizard) {
    QListWidgetItem* row = wizard.lstDistributors->currentItem();
    // Qt can have a current item that is not selected, for instance after the selection was
    // cleared, so both conditions are checked.
    if (!row || !row->isSelected()) throw views::RuntimeError(kInvalidProcedureCall, "No distributor is selected");
    return row->text().toStdU16String();
}

// Gives every member of the list `from` the list `to`, and takes `from`
// away when it is moved, writing each changed store once. On a failure the
// members keep `from` alone, so the wizard's list loses `to`.
enum class OldName { Kept, Moved };
WriteOutcome giveMembersTheName(dlgDistributorWizard& w, QWidget* owner, const std::u16string& from,
                                const std::u16string& to, OldName old) {
    const DistributorStores stores = w.stores();
    try {
        StoreEdits edits(stores, w.dialogs(), owner);
        stores.forEachEntry([&](const PcEntry& entry) {
            // Membership is tested before any change to the entry. A store without members of this
            // list is never marked as touched.
            if (!stores.isIn(from, entry)) return;
            stores.add(entry, to);
            if (old == OldName::Moved) stores.remove(entry, from);
            edits.touched(entry.position);
        });
        return edits.write();
    } catch (...) {
        // This covers exceptions only. When write returns another outcome than Written, the caller
        // has to take the unused name off the list.
        w.deleteDistributor(to);
        throw;
    }
}

}  // namespace

dlgDistributorWizard& DistributorOperationDialog::wizard() {
    if (!wizard_) server::throwObjectNotSet();
    return *wizard_;
}

// Joins type, position and id with underscores: DeviceOutlook at position 2 with id 17 gives
// "DeviceOutlook_2_17". The type itself must not contain an underscore, or entryOfMemberKey
// rejects the key.
std::u16string memberKey(const PcEntry& entry) {
    return entry.deviceType + u"_" + platform::utf8ToUtf16(std::to_string(entry.position)) + u"_" +
           platform::utf8ToUtf16(std::to_string(entry.id));
}

PcEntry entryOfMemberKey(const std::u16string& key) {
    const std::size_t first = key.find(u'_');
    const std::size_t second = first == std::u16string::npos ? first : key.find(u'_', first + 1);
    // Exactly two underscores are accepted. In "DeviceOutlook_2_17" they are at 13 and 15, which
    // leaves "2" as the position and "17" as the id.
    if (second == std::u16string::npos || key.find(u'_', second + 1) != std::u16string::npos)
        throw views::RuntimeError(kInvalidProcedureCall, "Not a member key: " + platform::utf16ToUtf8(key));
    try {
        PcEntry entry;
        entry.deviceType = key.substr(0, first);
        entry.position = std::stol(platform::utf16ToUtf8(key.substr(first + 1, second - first - 1)));
        entry.id = std::stol(platform::utf16ToUtf8(key.substr(second + 1)));
        return entry;
    } catch (const std::logic_error&) {
        // std::stol reports text that is not a number and a value out of range by two exceptions,
        // both derived from logic_error, so either ends in the same error as a wrong shape.
        throw views::RuntimeError(kInvalidProcedureCall, "Not a member key: " + platform::utf16ToUtf8(key));
    }
}

void DlgDistWizInit::Run() {
    pause(dlgDistributorWizard::readPause());
    dlgDistributorWizard& w = wizard();
    w.moDistributors = w.stores().allDistributors();
}

void DlgDistWizLoadDistribMembers::Run() {
    dlgDistributorWizard& w = wizard();
    QTreeWidget& list = *w.lvListView;
    HiddenWhileFilled hidden(list);
    list.clear();
    const LocalisationProvider& texts = *w.localisation();
    list.setColumnCount(2);
    list.setHeaderLabels({toQString(texts.mstrLastNameTagCaption), toQString(texts.mstrFirstNameTagCaption)});
    // Every column gets an equal share of the list's width, as it is laid out.
    list.header()->setSectionResizeMode(QHeaderView::Stretch);
    const DistributorStores stores = w.stores();
    EntryReader reader(stores);
    long count = 0;
    stores.forEachEntry([&](const PcEntry& entry) {
        if (!stores.isIn(w.mstrCurrentDistributor, entry)) return;
        ComPtr<dirvex::IABEntry> item = reader.read(entry);
        server::require(item);
        // The key travels with the row because neither the names nor the row number identify an
        // entry; DlgDistWizDeleteDistribMembers reads such a key back from the row.
        w.AddItemToListView(server::property(item.get(), u"Last Name"), server::property(item.get(), u"First Name"),
                            memberKey(entry));
        ++count;
    });
    // The count is known only after the walk, so the header set above is replaced here; 12 members
    // give the last name caption followed by "(12)".
    list.headerItem()->setText(0, toQString(texts.mstrLastNameTagCaption) + "(" + QString::number(count) + ")");
    if (list.topLevelItemCount() > 0) {
        list.clearSelection();
        list.setCurrentItem(list.topLevelItem(0));
        list.topLevelItem(0)->setSelected(true);
    }
}

void DlgDistWizDeleteDistributor::Run() {
    dlgDistributorWizard& w = wizard();
    const std::u16string name = selectedName(w);
    const DistributorStores stores = w.stores();
    StoreEdits edits(stores, w.dialogs(), this);
    stores.forEachEntry([&](const PcEntry& entry) {
        if (!stores.isIn(name, entry)) return;
        stores.remove(entry, name);
        edits.touched(entry.position);
    });
    // The name stays listed while its members keep it.
    if (edits.write() == WriteOutcome::Written) w.deleteDistributor(name);
    w.LoadDistributors();
}

void DlgDistWizRenameDistributor::Run() {
    dlgDistributorWizard& w = wizard();
    const WriteOutcome outcome = giveMembersTheName(w, this, oldname, newname, OldName::Moved);
    // Exactly one of the two names goes: the old one once the stores are written, otherwise the
    // new one, since the members then keep the old.
    w.deleteDistributor(outcome == WriteOutcome::Written ? oldname : newname);
    w.LoadDistributors();
}

void DlgDistWizCopyDistributor::Run() {
    dlgDistributorWizard& w = wizard();
    if (giveMembersTheName(w, this, oldname, newname, OldName::Kept) != WriteOutcome::Written)
        w.deleteDistributor(newname);
    w.LoadDistributors();
}

void DlgDistWizDeleteDistribMembers::Run() {
    dlgDistributorWizard& w = wizard();
    // Keeps these buttons from being clicked while the stores are being changed.
    for (QPushButton* button : {w.cmdAddEntry, w.cmdDeleteEntry, w.cmdWizBut1, w.cmdWizBut2, w.cmdCancel, w.cmdHelp})
        button->setEnabled(false);
    const DistributorStores stores = w.stores();
    StoreEdits edits(stores, w.dialogs(), this);
    QTreeWidget& list = *w.lvListView;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list.topLevelItem(i);
        if (!row->isSelected()) continue;
        // The entry is rebuilt from the row's key alone, without reading the store. Rows are not
        // taken out of the tree here, so the index simply runs on.
        const PcEntry entry = entryOfMemberKey(row->data(0, Qt::UserRole).toString().toStdU16String());
        stores.remove(entry, w.mstrCurrentDistributor);
        edits.touched(entry.position);
    }
    edits.write();
}

}  // namespace pellion::lists
