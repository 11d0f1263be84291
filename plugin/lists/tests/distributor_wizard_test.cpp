// The distributor wizard, its operation dialogs and the add-member dialog,
// offscreen in their real modal loops, over the directory page's view
// logics and the fake address-book server: the lists of the PC contacts,
// new, rename, copy and delete, members added from each store and removed,
// names that cannot be stored, failures, and the send handed on.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "control/DVLogic.h"
#include "control/Dialogs.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "QtTestApp.h"
#include "WizardScript.h"
#include "control/dlgInput.h"
#include "fakedirvex/FakeDirvex.h"
#include "fakedirvex/FakeDistributors.h"
#include "lists/DLVLogic.h"
#include "lists/UploadProgressDialog.h"
#include "PaneTestParts.h"
#include "lists/DistributorAddMember.h"
#include "lists/DistributorOperations.h"
#include "lists/DistributorWizard.h"
#include "control/LongOperationDialog.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/process.h"
#include "platform/msgbox.h"
#include "platform/registry.h"

// Texts read as texts in the failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace pellion::lists {
namespace {

using fakedirvex::FakeDirvex;
using fakedirvex::ProviderModel;

QString q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The message boxes the wizard shows, by their text; each answered with the
// next scripted answer (OK when none is left).
class Messages final : public DialogPresenter {
public:
    // The texts in the order shown, including the fixed texts of the two reports below, so a test
    // that compares the vector also notices a report it did not expect.
    std::vector<QString> shown;
    std::deque<int> answers;
    int messageBox(QWidget*, const QString& text, unsigned, const QString&) override {
        shown.push_back(text);
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showFailedEntries(QWidget*, UploadedEntryList&) override { shown.push_back("failed entries"); }
    void showTransferResult(QWidget*, ABCommandResult) override { shown.push_back("transfer result"); }
};

// The wizard's texts come from the translation file the program ships.
void useShippedTranslations() {
    // Must run before a localisation provider reads its texts, which is why both fixtures call it
    // first in SetUp. The size passed for the value counts the terminating zero, as REG_SZ data
    // requires.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const std::string folder = NV_SHIPPED_TRANSLATIONS;
    RegSetValueExA(key, "TranslationFilesPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
}

// Runs the wizard over a fake server with two PC stores and one handset. Family has a member in
// each PC store (Ann and Dee), Friends has Ann, Work has Bo, while Cy and Eve are in no list. Many
// expected values below follow from this spread, so a changed entry here touches many tests.
class DistributorWizard : public testing::Test {
protected:
    void SetUp() override {
        useShippedTranslations();
        CoInitialize(nullptr);
        dlgDistributorWizard::setReadPause(std::chrono::milliseconds(0));
        // The fake owns the store models and the fixture keeps plain pointers to them, so these
        // are good for as long as the member fake lives. The ids returned by addEntry are kept to
        // look at single entries later.
        outlook = &fake.addProvider(u"DeviceOutlook", u"Contacts", u"ol-1", fakedirvex::pcSchema());
        ann = outlook->addEntry({{u"Last Name", u"Young"}, {u"First Name", u"Ann"}, {u"Distributors", u"Family,Friends"}});
        bo = outlook->addEntry({{u"Last Name", u"Berg"}, {u"First Name", u"Bo"}, {u"Distributors", u"Work"}});
        cy = outlook->addEntry({{u"Last Name", u"Adams"}, {u"First Name", u"Cy"}});
        wab = &fake.addProvider(u"DeviceWAB", u"Address book", u"wab-1", fakedirvex::pcSchema());
        dee = wab->addEntry({{u"Last Name", u"Dale"}, {u"First Name", u"Dee"}, {u"Distributors", u"Family"}});
        eve = wab->addEntry({{u"Last Name", u"Evans"}, {u"First Name", u"Eve"}});
        handset = &fake.addProvider(u"DeviceWLAN", u"Handset 1", u"hs-1", fakedirvex::handsetSchema());
        handset->addEntry({{u"LastName", u"Miller"}, {u"FirstName", u"Mo"}, {u"ArchiveFlag", u"1"}});
        // A download rereads the store: what was not written goes.
        outlook->download.action = [this] { outlook->revert(); };
        // The tests of failures rest on these two actions: a wizard that reads a store again after
        // a refused write must find the old values, as it would in a real store.
        wab->download.action = [this] { wab->revert(); };
    }
    void TearDown() override {
        // The wizard was opened over the page and goes before it, and the objects that use the
        // server go before CoUninitialize. The static read pause is put back for the tests that
        // follow.
        wizard.reset();
        page.reset();
        pc.reset();
        dlgDistributorWizard::setReadPause(std::chrono::milliseconds(1000));
        fake.pump();
        CoUninitialize();
    }

    // The directory page with both panes loaded; the PC view logic lists the
    // temporary store too when asked.
    void openPage(bool withTemporaryStore = false) {
        page = std::make_unique<DirectoryView>(test::pageParts(test::paneTestParts(messages)));
        page->resize(900, 600);
        page->load();
        page->mLogic->setregfoldernameforplugin("Pellion");
        // The view logic shares the page's localisation provider, so the captions that text()
        // looks up are the ones the wizard shows. The member keys expected below, DeviceOutlook_1
        // and DeviceWAB_2, follow the order in which the types are added here.
        pc = std::make_shared<PCViewLogic>(fake.server());
        pc->setlocalisationprovider(page->mLogic->molocalisationprovider);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        if (withTemporaryStore) pc->addDeviceType(u"DeviceTemporaryStorage");
        auto wlan = std::make_shared<WLANViewLogic>(fake.server());
        wlan->setlocalisationprovider(page->mLogic->molocalisationprovider);
        wlan->addDeviceType(u"DeviceWLAN");
        handsetLogic = wlan;
        page->mLogic->InitDeviceLists(pc, wlan);
        operations = 0;  // the page's own load is not the wizard's
        fake.clearJournal();
    }

    // Needs an open page, since the captions come from its logic. The send page test expects the
    // warning label to be visible, which goes with aFlag being true; the handset index counts from
    // 1.
    DistributorWizardArguments arguments() {
        DistributorWizardArguments a;
        a.pcLogic = pc;
        a.handsetLogic = handsetLogic;
        a.handsetName = u"Handset 1";
        a.aFlag = true;
        a.handsetIndex = 1;
        a.lp = page->mLogic->molocalisationprovider;
        return a;
    }

    void openWizard(bool withTemporaryStore = false) {
        // A page that is already open is kept, and then withTemporaryStore has no effect. A store
        // that a test adds to the fake itself must be there before this call. The journal is
        // cleared at the end, so counts in a test start with the opened wizard.
        if (!page) openPage(withTemporaryStore);
        wizard = std::make_unique<dlgDistributorWizard>(*messages, page.get());
        wizard->setSendDialog([this](QWidget* owner, const pellion::DistributorSendArguments& a) { send(owner, a); });
        wizard->load(arguments());
        wizard->show();
        fake.clearJournal();
    }

    // Every modal: the operation dialogs run in their own loop, the input
    // box takes the next typed text (cancelled when none is left), the
    // add-member dialog is played by the test, anything else (an error
    // report) is answered.
    platform::ModalCapture answering() {
        // Opening the wizard already runs an operation dialog, so a test makes this capture before
        // openWizard and keeps it in a local variable to its end.
        return platform::ModalCapture([this](QDialog& dialog) {
            if (dynamic_cast<LongOperationDialog*>(&dialog)) {
                ++operations;
                return test::execWithin(dialog);
            }
            if (auto* input = dynamic_cast<dlgInput*>(&dialog)) {
                // The text found in the box is noted before it is replaced, so offered shows what
                // the wizard proposed each time. With typed = {"Family", "Club"} and "Family"
                // refused, the box opens twice and offered becomes "", "Family".
                offered.push_back(input->txtInput->text());
                // An empty queue means cancel. A test that queues a single name the wizard refuses
                // relies on this: the box comes again, finds nothing to type, and the command
                // ends.
                if (typed.empty()) return 2;
                input->txtInput->setText(typed.front());
                typed.pop_front();
                // The button is clicked rather than a result simply returned, so that the dialog's
                // own handling of OK takes over the text.
                input->OKButton->click();
                return 1;
            }
            if (auto* add = dynamic_cast<dlgDistributorAddMember*>(&dialog)) {
                if (addMember) addMember(*add);
                return 1;
            }
            ++otherDialogs;
            return 1;
        });
    }

    QStringList listed() const {
        QStringList names;
        for (int i = 0; i < wizard->lstDistributors->count(); ++i) names << wizard->lstDistributors->item(i)->text();
        return names;
    }
    QStringList members() const {
        QStringList rows;
        for (int i = 0; i < wizard->lvListView->topLevelItemCount(); ++i) {
            const auto* row = wizard->lvListView->topLevelItem(i);
            // Last and first name in one text, such as "Young Ann". The rows are not sorted here,
            // so the tests also fix their order.
            rows << row->text(0) + " " + row->text(1);
        }
        return rows;
    }
    void selectList(const QString& name) {
        const auto found = wizard->lstDistributors->findItems(name, Qt::MatchExactly);
        // ASSERT leaves this helper only; the test itself goes on with the selection it had
        // before, so its later failures may follow from this one.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        wizard->lstDistributors->setCurrentItem(found.front());
    }
    // Two kinds of "in no list" have to be told apart: no value when the property was never set,
    // and an empty text when the last name was taken out, as for Dee after Family is deleted.
    std::optional<std::u16string> lists(ProviderModel& store, LONG id) { return store.value(id, u"Distributors"); }
    // Counts whole journal lines, made of the action and the store's display name, such as "Upload
    // Contacts". A renamed provider in SetUp would turn such counts into 0.
    long count(const std::string& line) const {
        return std::count(fake.journal().begin(), fake.journal().end(), line);
    }
    // Looks for an error report that names the given object. An empty text is found in every
    // string, so reported("") asks whether there was any error report at all.
    bool reported(const std::string& object) const {
        for (const auto& piece : debug.pieces())
            if (piece.rfind("Pellion.ocx ERROR:", 0) == 0 && piece.find(object) != std::string::npos) return true;
        return false;
    }
    QString text(const char* key) { return q(page->mLogic->molocalisationprovider->GetCaptionFor(key)); }

    platform::DebugCapture debug;
    // Members are destroyed in reverse order: the fake is declared before the served lists, the
    // page, the view logics and the wizard, so it outlives them.
    FakeDirvex fake;
    fakedirvex::ServedDistributors served{fake};
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
    ProviderModel* outlook = nullptr;
    ProviderModel* wab = nullptr;
    ProviderModel* handset = nullptr;
    LONG ann = 0, bo = 0, cy = 0, dee = 0, eve = 0;
    std::unique_ptr<DirectoryView> page;
    std::shared_ptr<PCViewLogic> pc;
    std::shared_ptr<abstractViewLogic> handsetLogic;
    std::unique_ptr<dlgDistributorWizard> wizard;
    // What the send page's Send runs: nothing unless a test gives it.
    pellion::DistributorSendEntryPoint send = [](QWidget*, const pellion::DistributorSendArguments&) {};
    std::deque<QString> typed;
    std::vector<QString> offered;
    std::function<void(dlgDistributorAddMember&)> addMember;
    int operations = 0;
    int otherDialogs = 0;
};

TEST_F(DistributorWizard, OpensOnTheListsOfTheContactStoresWithTheFirstSelected) {
    auto modals = answering();
    openWizard();
    // Family is held by Ann in one store and by Dee in the other and is still listed once.
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work"}));
    EXPECT_EQ(wizard->lstDistributors->currentRow(), 0);
    EXPECT_EQ(wizard->step(), WizardStep::List);
    EXPECT_FALSE(wizard->picStep1->isHidden());
    EXPECT_TRUE(wizard->picStep2->isHidden());
    EXPECT_TRUE(wizard->picMembers->isHidden());
    EXPECT_TRUE(wizard->cmdWizBut1->isHidden());
    for (QPushButton* b : {wizard->cmdDelete, wizard->cmdRename, wizard->cmdCopy, wizard->cmdMembers, wizard->cmdWizBut2})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(wizard->windowTitle(), text("Directory_UI_Distributor__Wizard"));
    EXPECT_EQ(wizard->helpContextId(), 21);
    // Reading the lists takes one operation dialog. The page's own load is not in this count,
    // because openPage sets it back to 0.
    EXPECT_EQ(operations, 1);
    EXPECT_EQ(fake.journal(), std::vector<std::string>{}) << "opening writes nothing";
    EXPECT_FALSE(reported("")) << debug.text();
    QWidget& shot = *wizard;
    EXPECT_FALSE(test::saveScreenshot(shot, "distributor_wizard_lists").isEmpty());
}

TEST_F(DistributorWizard, WithNoListsOnlyNewIsOffered) {
    // The committed value is cleared along with the current one, because a download reverts the
    // store and could otherwise bring the lists back.
    for (ProviderModel* store : {outlook, wab})
        for (LONG id : store->ids()) store->find(id)->values[u"Distributors"] = store->find(id)->committed[u"Distributors"] = std::nullopt;
    auto modals = answering();
    openWizard();
    EXPECT_EQ(listed(), QStringList{});
    for (QPushButton* b : {wizard->cmdDelete, wizard->cmdRename, wizard->cmdCopy, wizard->cmdMembers, wizard->cmdWizBut2})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(wizard->cmdNew->isEnabled());
}

TEST_F(DistributorWizard, WaitsItsPauseBeforeReadingTheLists) {
    // The value is 0 here because SetUp set it; the one-second value is only set and read back, so
    // that no test has to wait for it.
    EXPECT_EQ(dlgDistributorWizard::readPause(), std::chrono::milliseconds(0));
    dlgDistributorWizard::setReadPause(std::chrono::milliseconds(1000));
    EXPECT_EQ(dlgDistributorWizard::readPause(), std::chrono::milliseconds(1000)) << "the pause is one second";
    dlgDistributorWizard::setReadPause(std::chrono::milliseconds(60));
    auto modals = answering();
    // The page is opened before the clock starts, otherwise openWizard would open it and its load
    // would count as part of the pause. Only a lower bound is checked, so a slow machine cannot
    // fail the test.
    openPage();
    QElapsedTimer clock;
    clock.start();
    openWizard();
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(DistributorWizard, NewAddsTheNameAtTheEndAndWritesNothing) {
    auto modals = answering();
    openWizard();
    // "Family" exists and is refused, so the box comes again and takes "Club".
    typed = {"Family", "Club"};
    wizard->cmdNew->click();
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work", "Club"}));
    EXPECT_EQ(wizard->lstDistributors->currentRow(), 0) << "after the rebuild the first row is selected";
    EXPECT_EQ(messages->shown, std::vector<QString>{text("Directory_UI_Name_already_exists")});
    // Asked again with the text typed before.
    EXPECT_EQ(offered, (std::vector<QString>{"", "Family"}));
    // A list exists in the stores only as a name in its members' entries, so a new one without
    // members has nothing to write yet.
    EXPECT_EQ(fake.journal(), std::vector<std::string>{});
    // Letter case counts: "family" is another list.
    typed = {"family"};
    wizard->cmdNew->click();
    EXPECT_EQ(listed().back(), "family");
}

TEST_F(DistributorWizard, ANameWithACommaOrBlankIsRefusedWithItsMessage) {
    auto modals = answering();
    openWizard();
    // Stored in an entry, "Kids,Teens" would read back as two lists. (A
    // blank name the input box does not confirm; checkDistributorName below.)
    typed = {"Kids,Teens", "Kids"};
    wizard->cmdNew->click();
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work", "Kids"}));
    const QString invalid = text("Directory_UI_Distributor_name_invalid");
    EXPECT_FALSE(invalid.startsWith("?")) << "the message has a text";
    EXPECT_EQ(messages->shown, (std::vector<QString>{invalid}));
    EXPECT_EQ(offered, (std::vector<QString>{"", "Kids,Teens"}));
    // Renaming and copying refuse it alike.
    typed = {"Fam,ily"};
    // A single text is queued: it is refused with the message, the box opens again, finds the
    // queue empty and is cancelled. The copy below goes the same way, so one refusal from New and
    // one from each of these make the 3 messages.
    wizard->cmdRename->click();
    typed = {","};
    wizard->cmdCopy->click();
    EXPECT_EQ(messages->shown.size(), 3u);
    EXPECT_EQ(messages->shown.back(), invalid);
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work", "Kids"}));
    // The rows on the page and the entries in the store are checked separately, since a refused
    // name must leave both as they were.
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends");
    EXPECT_EQ(count("Upload Contacts"), 0);
}

TEST_F(DistributorWizard, RenameGivesEveryMemberTheNewNameAndWritesEachStoreOnce) {
    auto modals = answering();
    openWizard();
    selectList("Family");
    // "Work" is taken and refused, "Kin" is then accepted. The old name is taken out and the new
    // one put at the end: "Family,Friends" becomes "Friends,Kin", and Dee's "Family" becomes
    // "Kin".
    typed = {"Work", "Kin"};
    wizard->cmdRename->click();
    EXPECT_EQ(offered.front(), "Family") << "the old name is offered";
    EXPECT_EQ(messages->shown, std::vector<QString>{text("Directory_UI_Name_already_exists")});
    EXPECT_EQ(lists(*outlook, ann), u"Friends,Kin");
    EXPECT_EQ(lists(*wab, dee), u"Kin");
    EXPECT_EQ(lists(*outlook, bo), u"Work");
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_EQ(count("Upload Address book"), 1);
    EXPECT_FALSE(outlook->isModified(ann)) << "written";
    // The renamed list moves to the end of the page too, as a new name would; it does not keep the
    // place of the old one.
    EXPECT_EQ(listed(), (QStringList{"Friends", "Work", "Kin"}));
    // The same name again changes and writes nothing.
    fake.clearJournal();
    selectList("Kin");
    typed = {"Kin"};
    wizard->cmdRename->click();
    // Adding the two counts is enough to show that neither store was written, as a count cannot be
    // negative.
    EXPECT_EQ(count("Upload Contacts") + count("Upload Address book"), 0);
    EXPECT_EQ(listed(), (QStringList{"Friends", "Work", "Kin"}));
}

TEST_F(DistributorWizard, RenameOrCopyToANameOnlyTemporaryStoreEntriesHoldIsRefused) {
    ProviderModel& temporary =
        fake.addProvider(u"DeviceTemporaryStorage", u"Temporary", u"tmp-1", fakedirvex::pcSchema());
    const LONG kept = temporary.addEntry({{u"Last Name", u"Holm"}, {u"First Name", u"Ida"}, {u"Distributors", u"Club"}});
    auto modals = answering();
    // Asks for the temporary store in the PC view logic. Its provider had to be added above,
    // before the page loads its stores.
    openWizard(true);
    // The list page does not read the temporary store.
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work"}));
    selectList("Work");
    // "Club" is on no row of the page, yet Ida Holm's entry holds it. Were it accepted, Bo would
    // end up in one list with her; so it is refused and "Team" is taken instead.
    typed = {"Club", "Team"};
    wizard->cmdRename->click();
    EXPECT_EQ(messages->shown, std::vector<QString>{text("Directory_UI_Name_already_exists")});
    EXPECT_EQ(lists(*outlook, bo), u"Team");
    EXPECT_EQ(lists(temporary, kept), u"Club") << "the two lists stay apart";
    selectList("Team");
    typed = {"Club", "Crew"};
    wizard->cmdCopy->click();
    EXPECT_EQ(messages->shown.size(), 2u);
    EXPECT_EQ(lists(*outlook, bo), u"Team,Crew");
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Team", "Crew"}));
    // New may still name it: that is how those entries are reached.
    typed = {"Club"};
    // Here the name is accepted, and the members page then shows Ida Holm although nobody was
    // added.
    wizard->cmdNew->click();
    selectList("Club");
    wizard->cmdMembers->click();
    EXPECT_EQ(members(), QStringList{"Holm Ida"});
}

TEST_F(DistributorWizard, CopyKeepsTheOldListAndGivesEveryMemberTheNewNameToo) {
    auto modals = answering();
    openWizard();
    selectList("Family");
    typed = {"Family Copy"};
    // The new name is put behind those an entry already has, so "Family,Friends" becomes
    // "Family,Friends,Family Copy". The order of the names matters to these comparisons, which
    // look at the whole text.
    wizard->cmdCopy->click();
    EXPECT_EQ(offered, std::vector<QString>{"Copy of Family"});
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends,Family Copy");
    EXPECT_EQ(lists(*wab, dee), u"Family,Family Copy");
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_EQ(count("Upload Address book"), 1);
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work", "Family Copy"}));
    // Copying onto the old name itself is an existing name.
    typed = {"Family"};
    selectList("Family");
    wizard->cmdCopy->click();
    EXPECT_EQ(messages->shown, std::vector<QString>{text("Directory_UI_Name_already_exists")});
}

TEST_F(DistributorWizard, DeleteTakesTheNameFromEveryMemberOnlyAfterConfirmation) {
    auto modals = answering();
    openWizard();
    selectList("Family");
    // The first click is answered with IDCANCEL and must leave rows and entries alone; the second
    // is answered with IDOK. Both act on the same selected row.
    messages->answers = {IDCANCEL};
    wizard->cmdDelete->click();
    EXPECT_EQ(listed().size(), 3);
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends");
    messages->answers = {IDOK};
    wizard->cmdDelete->click();
    EXPECT_EQ(listed(), (QStringList{"Friends", "Work"}));
    EXPECT_EQ(lists(*outlook, ann), u"Friends");
    // Dee was in no other list, so her property is left as an empty text and not as a missing
    // value.
    EXPECT_EQ(lists(*wab, dee), u"");
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_EQ(count("Upload Address book"), 1);
    // A list without members only leaves the name list.
    fake.clearJournal();
    typed = {"Empty"};
    wizard->cmdNew->click();
    selectList("Empty");
    // No answer is queued at this point, so a question would be answered with IDOK and the delete
    // goes through.
    wizard->cmdDelete->click();
    EXPECT_EQ(listed(), (QStringList{"Friends", "Work"}));
    EXPECT_EQ(count("Upload Contacts") + count("Upload Address book"), 0);
}

TEST_F(DistributorWizard, MembersPageListsMembersOfEveryStoreAndRemovesTheSelected) {
    auto modals = answering();
    openWizard();
    selectList("Family");
    wizard->cmdMembers->click();
    EXPECT_EQ(wizard->step(), WizardStep::Members);
    EXPECT_FALSE(wizard->picMembers->isHidden());
    // Members come store by store, first those of the Outlook store, then those of the address
    // book; the removal below relies on Dee being row 1.
    EXPECT_EQ(members(), (QStringList{"Young Ann", "Dale Dee"}));
    // The heading carries the number of members in brackets.
    EXPECT_EQ(wizard->lvListView->headerItem()->text(0), text("LastName") + "(2)");
    // The hidden key of a row is device type, store position and entry id, joined by underscores.
    // The position keeps entries of different stores apart even when their ids are equal.
    EXPECT_EQ(wizard->lvListView->topLevelItem(0)->data(0, Qt::UserRole).toString(),
              QString("DeviceOutlook_1_%1").arg(ann));
    EXPECT_EQ(wizard->lvListView->topLevelItem(1)->data(0, Qt::UserRole).toString(),
              QString("DeviceWAB_2_%1").arg(dee));
    EXPECT_EQ(wizard->lblMembersOfDIST->text(), "Members of Family");
    EXPECT_TRUE(wizard->cmdDeleteEntry->isEnabled());
    test::saveScreenshot(*wizard, "distributor_wizard_members");
    // Removing the member of one store writes only that store.
    wizard->lvListView->clearSelection();
    wizard->lvListView->topLevelItem(1)->setSelected(true);
    wizard->cmdDeleteEntry->click();
    EXPECT_EQ(members(), QStringList{"Young Ann"});
    EXPECT_EQ(lists(*wab, dee), u"");
    EXPECT_EQ(count("Upload Address book"), 1);
    EXPECT_EQ(count("Upload Contacts"), 0);
    // Checked after the removal to show that the buttons can be used again once the operation is
    // over.
    for (QPushButton* b : {wizard->cmdAddEntry, wizard->cmdDeleteEntry, wizard->cmdWizBut1, wizard->cmdWizBut2,
                           wizard->cmdCancel, wizard->cmdHelp})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // The last member gone, the list leaves the name list; its row stays
    // until the page is rebuilt.
    wizard->SelectAll();
    wizard->cmdDeleteEntry->click();
    EXPECT_EQ(members(), QStringList{});
    EXPECT_FALSE(wizard->cmdDeleteEntry->isEnabled());
    // The names held by the wizard are compared directly, because the rows of the list page do not
    // show the change until Back is clicked.
    EXPECT_EQ(wizard->moDistributors, (std::vector<std::u16string>{u"Friends", u"Work"}));
    wizard->cmdWizBut1->click();
    EXPECT_EQ(listed(), (QStringList{"Friends", "Work"}));
}

TEST_F(DistributorWizard, AFailedUploadIsReportedAndNothingLeaksIntoTheNextUpload) {
    auto modals = answering();
    openWizard();
    // The Outlook store is the first to be written and refuses. Ann and Dee have both been renamed
    // in memory by then, so the address book holds a change too, though its upload is not reached.
    outlook->upload.result = CommandFailed;
    outlook->upload.lastErrorCode = 1415;
    selectList("Family");
    typed = {"Kin"};
    wizard->cmdRename->click();
    EXPECT_EQ(messages->shown, std::vector<QString>{text("Directory_UI_UploadFailedOtherReason")});
    // The stores read again: the rename is undone in memory, not pending.
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends");
    EXPECT_FALSE(outlook->isModified(ann));
    EXPECT_EQ(lists(*wab, dee), u"Family");
    EXPECT_EQ(count("Download Contacts"), 1);
    EXPECT_EQ(count("Download Address book"), 1) << "the store not yet written is read again too";
    EXPECT_EQ(count("Upload Address book"), 0);
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Work"}));
    // A later, unrelated write of that store carries only its own change.
    outlook->upload.result = CommandFinished;
    // Bo is in the same store as Ann. Had her change to "Kin" stayed in memory, this upload would
    // have written it along with Bo's new "Office".
    selectList("Work");
    typed = {"Office"};
    wizard->cmdRename->click();
    EXPECT_EQ(lists(*outlook, bo), u"Office");
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends");
    EXPECT_EQ(listed(), (QStringList{"Family", "Friends", "Office"}));
    EXPECT_FALSE(reported("")) << "a refused write is told, not reported as an error";
}

TEST_F(DistributorWizard, AFailedOperationClosesItsDialogIsReportedAndLeavesNothingPending) {
    auto modals = answering();
    openWizard();
    // Makes the named call of the served lists fail, so the copy breaks off while it is giving
    // members the new name, before anything is uploaded.
    served.script.failing = {"addEntryToDistributor"};
    selectList("Family");
    typed = {"Kin"};
    wizard->cmdCopy->click();
    EXPECT_TRUE(reported("DlgDistWizCopyDistributor")) << debug.text();
    // Its dialog closed (the click returned) and the copy's name is not kept.
    EXPECT_EQ(wizard->moDistributors, (std::vector<std::u16string>{u"Family", u"Friends", u"Work"}));
    // Removing from one store then failing in another reads the first again.
    served.script.failing.clear();
    fake.clearJournal();
    // Outlook comes first and Ann has already lost "Family" in memory when reading the address
    // book fails. One download of Contacts brings the name back, and no upload has happened, since
    // writing begins after the stores have been changed.
    wab->failing = {"Entries"};
    messages->answers = {IDOK};
    selectList("Family");
    wizard->cmdDelete->click();
    EXPECT_TRUE(reported("DlgDistWizDeleteDistributor")) << debug.text();
    EXPECT_EQ(count("Download Contacts"), 1);
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends");
    EXPECT_FALSE(outlook->isModified(ann));
    EXPECT_EQ(count("Upload Contacts"), 0);
    // The wizard is free again: no command stays marked busy.
    wab->failing.clear();
    // New has to work after two failed operations, which it could not if a command were still
    // marked as running.
    typed = {"Later"};
    wizard->cmdNew->click();
    EXPECT_EQ(listed().back(), "Later");
}

TEST_F(DistributorWizard, MembersAreAddedFromEachStoreAndEachStoreIsWrittenOnce) {
    auto modals = answering();
    openWizard();
    selectList("Work");
    wizard->cmdMembers->click();
    EXPECT_EQ(members(), QStringList{"Berg Bo"});
    // Filled inside the dialog and compared after it has closed; the lambda holds them by
    // reference, which is sound because the click on cmdAddEntry returns only after the dialog has
    // been played.
    QStringList candidatesOutlook, candidatesWab, selection;
    addMember = [&](dlgDistributorAddMember& form) {
        EXPECT_EQ(form.cmbWAB->count(), 2);
        auto rows = [](QListWidget* list) {
            QStringList texts;
            for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
            return texts;
        };
        // Members of the list are not offered.
        candidatesOutlook = rows(form.lstEntries);
        // Row 0 is Young Ann: Bo is left out as a member of Work, so Ann and Cy are the two
        // candidates of this store. Command2 moves the selected rows into the selection.
        form.lstEntries->item(0)->setSelected(true);
        form.Command2->click();
        form.cmbWAB->setCurrentIndex(1);
        // The handler is called by hand after the index is set, and it fills the candidates from
        // the store now chosen.
        form.cmbWAB_Click();
        candidatesWab = rows(form.lstEntries);
        form.lstEntries->findItems("Evans Eve", Qt::MatchExactly).front()->setSelected(true);
        form.Command2->click();
        // The selection keeps entries of both stores, which are no longer offered.
        form.cmbWAB->setCurrentIndex(0);
        form.cmbWAB_Click();
        EXPECT_EQ(rows(form.lstEntries), QStringList{"Adams Cy"});
        selection = rows(form.lstSelected);
        test::saveScreenshot(form, "distributor_add_member");
        form.OKButton->click();
        EXPECT_EQ(form.mResult, AddMemberResult::Written);
    };
    wizard->cmdAddEntry->click();
    EXPECT_EQ(candidatesOutlook, (QStringList{"Young Ann", "Adams Cy"}));
    EXPECT_EQ(candidatesWab, (QStringList{"Dale Dee", "Evans Eve"}));
    EXPECT_EQ(selection, (QStringList{"Young Ann", "Evans Eve"}));
    EXPECT_EQ(lists(*outlook, ann), u"Family,Friends,Work");
    EXPECT_EQ(lists(*wab, eve), u"Work");
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_EQ(count("Upload Address book"), 1);
    // The order is that of the stores and their entries, not of the adding: Ann stands before Bo,
    // who was a member first.
    EXPECT_EQ(members(), (QStringList{"Young Ann", "Berg Bo", "Evans Eve"}));
    EXPECT_TRUE(wizard->cmdAddEntry->isEnabled());
    EXPECT_TRUE(wizard->cmdCancel->isEnabled());
}

TEST_F(DistributorWizard, AddingMembersToANewListKeepsItsName) {
    auto modals = answering();
    openWizard();
    // "Club" is so far a name in the wizard and in no entry, so this shows that opening its
    // members page and adding to it does not lose the name.
    typed = {"Club"};
    wizard->cmdNew->click();
    selectList("Club");
    wizard->cmdMembers->click();
    EXPECT_EQ(members(), QStringList{});
    EXPECT_FALSE(wizard->cmdDeleteEntry->isEnabled());
    addMember = [](dlgDistributorAddMember& form) {
        // Selects what the first store offers. No member exists yet, so its three entries are all
        // candidates; the address book is not chosen and its entries stay out.
        form.lstEntries->selectAll();
        form.Command2->click();
        form.OKButton->click();
    };
    wizard->cmdAddEntry->click();
    EXPECT_EQ(members(), (QStringList{"Young Ann", "Berg Bo", "Adams Cy"}));
    EXPECT_TRUE(wizard->cmdDeleteEntry->isEnabled());
    // A cancelled dialog writes nothing.
    fake.clearJournal();
    addMember = [](dlgDistributorAddMember& form) {
        form.lstEntries->selectAll();
        form.Command2->click();
        form.CancelButton->click();
        // The result keeps the value from loading, which is how the wizard can tell a cancelled
        // dialog from one that has written. The empty journal below shows that the stores are not
        // read again either.
        EXPECT_EQ(form.mResult, AddMemberResult::Loaded);
    };
    wizard->cmdAddEntry->click();
    EXPECT_EQ(count("Upload Contacts") + count("Upload Address book"), 0);
    EXPECT_EQ(fake.journal(), std::vector<std::string>{});
}

TEST_F(DistributorWizard, EntryIdsAbove32767AreAddedWhole) {
    // Packed into 16 bits, 70000 would come back as 4464 and 40000 as a
    // negative id.
    outlook->setNextEntryId(4464);
    // A decoy: 70000 - 65536 = 4464, so an id cut to 16 bits would point at this entry and put it
    // into the list without any error. Likewise 40000 - 65536 = -25536 would match no entry.
    const LONG low = outlook->addEntry({{u"Last Name", u"Low"}, {u"First Name", u"Lo"}});
    outlook->setNextEntryId(40000);
    const LONG middle = outlook->addEntry({{u"Last Name", u"Mid"}, {u"First Name", u"Mi"}});
    outlook->setNextEntryId(70000);
    const LONG high = outlook->addEntry({{u"Last Name", u"High"}, {u"First Name", u"Hi"}});
    auto modals = answering();
    openWizard();
    selectList("Work");
    wizard->cmdMembers->click();
    addMember = [&](dlgDistributorAddMember& form) {
        for (const char* name : {"Mid Mi", "High Hi"})
            form.lstEntries->findItems(name, Qt::MatchExactly).front()->setSelected(true);
        form.Command2->click();
        // The first argument is the position of the store and the second the entry id. Asking for
        // the decoy's id as well shows that the selection keeps the ids whole, before anything is
        // written.
        EXPECT_TRUE(form.ItemInSelection(1, high));
        EXPECT_FALSE(form.ItemInSelection(1, low));
        form.OKButton->click();
    };
    wizard->cmdAddEntry->click();
    EXPECT_EQ(lists(*outlook, middle), u"Work");
    EXPECT_EQ(lists(*outlook, high), u"Work");
    // No value at all, so the decoy was not touched, not even with an empty text.
    EXPECT_EQ(lists(*outlook, low), std::nullopt);
    EXPECT_EQ(members(), (QStringList{"Berg Bo", "Mid Mi", "High Hi"}));
    EXPECT_EQ(wizard->lvListView->topLevelItem(2)->data(0, Qt::UserRole).toString(), "DeviceOutlook_1_70000");
    EXPECT_FALSE(reported("")) << debug.text();
}

TEST_F(DistributorWizard, TypingTheBeginningOfANameFindsItsRow) {
    auto modals = answering();
    openWizard();
    // Two names that differ only in the case of the first letter, with the lower-case one in the
    // upper row. This order matters: it separates a search for the exact case from one that takes
    // the first row that fits somehow.
    outlook->addEntry({{u"Last Name", u"adler"}, {u"First Name", u"Al"}});
    outlook->addEntry({{u"Last Name", u"Adler"}, {u"First Name", u"Ab"}});
    selectList("Work");
    wizard->cmdMembers->click();
    QStringList found;
    addMember = [&](dlgDistributorAddMember& form) {
        auto look = [&](const QString& typedText) {
            form.TextLookup->setText(typedText);
            form.TextLookup_Change();
            const auto selected = form.lstEntries->selectedItems();
            // Notes the name when exactly one row is selected and the number of selected rows
            // otherwise, so a wrong selection shows in the failure message.
            found << (selected.size() == 1 ? selected.front()->text() : QString::number(selected.size()));
        };
        // "Adl" passes over "adler Al" and finds "Adler Ab" below it, while "adl" fits "adler Al"
        // exactly. "ADL" fits neither by case, so the second search takes the upper of the two.
        // "Zed" leaves that row selected.
        look("Adl");    // exact letter case first, though a lower row
        look("adl");
        look("ADL");    // then without regard to case: the first such row
        look("Zed");    // none: the selection stays
        form.CancelButton->click();
    };
    wizard->cmdAddEntry->click();
    EXPECT_EQ(found, (QStringList{"Adler Ab", "adler Al", "adler Al", "adler Al"}));
}

TEST_F(DistributorWizard, NextShowsTheSendPageAndSendHandsTheListOnAndHidesTheWizard) {
    std::optional<pellion::DistributorSendArguments> sent;
    // May be set before the wizard exists, because the entry point given in openWizard calls this
    // member at the time of sending. The arguments are copied, as they are looked at after the
    // call.
    send = ([&](QWidget* owner, const pellion::DistributorSendArguments& a) {
        EXPECT_EQ(owner, wizard.get());
        sent = a;
    });
    auto modals = answering();
    openWizard();
    selectList("Friends");
    // The same button means next on the list page and send on the send page; its caption changes
    // with the step. The first click here changes the page, the second one below sends.
    wizard->cmdWizBut2->click();
    EXPECT_EQ(wizard->step(), WizardStep::Send);
    EXPECT_FALSE(wizard->picStep2->isHidden());
    EXPECT_EQ(wizard->lblDistrib->text(), "Friends");
    EXPECT_EQ(wizard->lblHandsetName->text(), "Handset 1");
    EXPECT_TRUE(wizard->OptionDeleteContents->isChecked());
    EXPECT_FALSE(wizard->lblAFlagWarning->isHidden());
    EXPECT_EQ(wizard->cmdWizBut2->text(), q(page->mLogic->molocalisationprovider->mstrSend));
    EXPECT_EQ(wizard->helpContextId(), 27);
    test::saveScreenshot(*wizard, "distributor_wizard_send");
    // The page starts with deleting the handset's contents chosen, so the other option must be
    // picked to get DeleteFirst::No.
    wizard->OptionOverwriteContents->setChecked(true);
    wizard->cmdWizBut2->click();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->distributorName, u"Friends");
    EXPECT_EQ(sent->deleteFirst, DeleteFirst::No);
    EXPECT_EQ(sent->handsetIndex, 1);
    EXPECT_EQ(sent->pcLogic, pc);
    // Compares the addresses: the send works on the wizard's own lists object and is not given
    // another one.
    EXPECT_EQ(sent->distributors.get(), wizard->oDistribs.get());
    EXPECT_TRUE(wizard->isHidden());
    // Back returns to the list page.
    wizard->show();
    // Sending only hid the wizard, which stays on its send page and can be shown and used again.
    wizard->cmdWizBut1->click();
    EXPECT_EQ(wizard->step(), WizardStep::List);
}

TEST_F(DistributorWizard, ThePageCommandOpensTheWizardOverTheHandsetShownAndReloadsBothPanes) {
    openPage();
    QString title;
    // Here the page makes the wizard itself, so the test can look at it only while the capture has
    // it. Operation dialogs run for real, since the lists must have been read before the rows are
    // counted.
    platform::ModalCapture modals([&](QDialog& dialog) {
        if (dynamic_cast<LongOperationDialog*>(&dialog)) return dialog.exec();
        if (auto* shown = dynamic_cast<dlgDistributorWizard*>(&dialog)) {
            title = shown->windowTitle();
            EXPECT_EQ(shown->lstDistributors->count(), 3);
        }
        return 0;
    });
    page->mLogic->DistributorWizard({});
    EXPECT_EQ(title, text("Directory_UI_Distributor__Wizard"));
    // The left pane shows the three entries of the Outlook store and the right pane the handset's
    // one. The 3 inside the capture is another number: it counts the lists.
    EXPECT_EQ(page->DLVLeft->lvListView->topLevelItemCount(), 3);
    EXPECT_EQ(page->DLVRight->lvListView->topLevelItemCount(), 1);
}

// The key is a plain text in a row of the members page and has to lead back to the right entry.
// The id 70000 would not survive 16 bits. Refused are a key with two parts, one whose position is
// no number and one with four parts.
TEST(DistributorMemberKey, SplitsBackIntoTypePositionAndId) {
    const PcEntry entry{2, u"DeviceWAB", 70000};
    EXPECT_EQ(memberKey(entry), u"DeviceWAB_2_70000");
    const PcEntry back = entryOfMemberKey(memberKey(entry));
    EXPECT_EQ(back.position, 2);
    EXPECT_EQ(back.deviceType, u"DeviceWAB");
    EXPECT_EQ(back.id, 70000);
    for (const char16_t* bad : {u"DeviceWAB_2", u"DeviceWAB_x_3", u"A_1_2_3"})
        EXPECT_THROW(entryOfMemberKey(bad), views::RuntimeError) << platform::utf16ToUtf8(bad);
}

// Only a name made of blanks alone counts as blank; a leading blank is kept as part of the name.
// The comma is refused because an entry's lists are stored as one text parted by commas, where
// "a,b" would read back as two lists.
TEST(DistributorName, RefusesBlankNamesAndNamesWithTheSeparator) {
    EXPECT_EQ(checkDistributorName(u"Family"), NameProblem::None);
    EXPECT_EQ(checkDistributorName(u" Team"), NameProblem::None) << "blanks inside a name belong to it";
    EXPECT_EQ(checkDistributorName(u""), NameProblem::Blank);
    EXPECT_EQ(checkDistributorName(u"  "), NameProblem::Blank);
    EXPECT_EQ(checkDistributorName(u"a,b"), NameProblem::HoldsSeparator);
    EXPECT_EQ(checkDistributorName(u","), NameProblem::HoldsSeparator);
}


// End to end with the real address-book server (libdirvex.so, registered
// and created by its class identifier) over the address book file: a list
// made in the wizard is stored in the contacts and read back after the
// server has been let go and made anew.
class DistributorAddressBook : public testing::Test {
protected:
    // The pane the view logic calls back when its stores are loaded.
    class QuietPane final : public platform::ComObject<IDispatch> {
    public:
        HRESULT GetTypeInfoCount(UINT* count) override {
            if (count) *count = 0;
            return S_OK;
        }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
            // Each name gets the same id and Invoke accepts any call, so the view logic can call
            // its pane by name without an error and nothing is shown.
            for (UINT i = 0; i < count; ++i) ids[i] = 1;
            return S_OK;
        }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
    };

    void SetUp() override {
        useShippedTranslations();
        dlgDistributorWizard::setReadPause(std::chrono::milliseconds(0));
        // The server is created by its class identifier in openWizard, so the library has to be
        // registered before that.
        ASSERT_EQ(0, platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        const char* data = std::getenv("XDG_DATA_HOME");
        ASSERT_NE(data, nullptr) << "the test main sandboxes the data folder";
        book = std::filesystem::path(data) / "Norvane PC-SW" / "addressbook.vcf";
        std::filesystem::create_directories(book.parent_path());
        // Opening the file for writing empties it, so a test starts with these three contacts and
        // no lists. It is closed below before a server is created and can read it.
        std::ofstream out(book, std::ios::binary);
        for (const char* name : {"Young;Ann", "Berg;Bo", "Adams;Cy"})
            out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" << name << ";;;\r\nEND:VCARD\r\n";
        out.close();
        CoInitialize(nullptr);
        lp = std::make_shared<LocalisationProvider>();
        // The texts are found through the registry value written at the start of SetUp, so this
        // must come after it.
        lp->Initialize();
        lp->ReadLocStrings();
    }
    void TearDown() override {
        closeWizard();
        dlgDistributorWizard::setReadPause(std::chrono::milliseconds(1000));
        CoUninitialize();
    }

    // Builds the whole chain anew, from the server to the wizard, so that calling it after
    // closeWizard acts as a restart of the program. The handset logic is left out, as this fixture
    // does not send.
    void openWizard() {
        ASSERT_EQ(CoCreateInstance(dirvex::CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, dirvex::IABServer::iid,
                                   server.putVoid()),
                  S_OK);
        pc = std::make_shared<PCViewLogic>(server);
        pc->setlocalisationprovider(lp);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        pc->SetDirectoryListView(platform::ComPtr<IDispatch>(new QuietPane));
        pc->PreLoadProviders();
        pc->LoadProviders();
        // Two device types were asked for and one provider came, so both the rows and the members
        // in this test come from the one file.
        ASSERT_EQ(pc->GetProviders()->count(), 1) << "the address book alone";
        DistributorWizardArguments a;
        a.pcLogic = pc;
        a.handsetName = u"Handset 1";
        a.lp = lp;
        wizard = std::make_unique<dlgDistributorWizard>(*dialogs, nullptr);
        wizard->load(a);
        wizard->show();
    }
    void closeWizard() {
        // The wizard, the view logic and the server go in this order, each before what it uses.
        // TearDown calls this too, so it must also work on pointers that are already empty.
        wizard.reset();
        pc.reset();
        server.reset();
    }
    QStringList listed() const {
        QStringList names;
        for (int i = 0; i < wizard->lstDistributors->count(); ++i) names << wizard->lstDistributors->item(i)->text();
        return names;
    }
    QStringList members() const {
        QStringList rows;
        for (int i = 0; i < wizard->lvListView->topLevelItemCount(); ++i)
            rows << wizard->lvListView->topLevelItem(i)->text(0);
        return rows;
    }

    std::filesystem::path book;
    std::shared_ptr<DialogPresenter> dialogs = test::pluginDialogs();
    std::shared_ptr<LocalisationProvider> lp;
    platform::ComPtr<dirvex::IABServer> server;
    std::shared_ptr<PCViewLogic> pc;
    std::unique_ptr<dlgDistributorWizard> wizard;
};

TEST_F(DistributorAddressBook, AListMadeInTheWizardIsStoredInTheContactsAndReadBackAfterARestart) {
    platform::DebugCapture debug;
    // The first list holds the names to type and the second the entries to pick in the add-member
    // dialog, written as last and first name.
    WizardScript script{{"Club"}, {"Young Ann", "Adams Cy"}};
    // A dialog the script does not know is answered with 1 so that the test does not hang on it;
    // an error report then shows up in the captured debug text below.
    platform::ModalCapture modals([&](QDialog& dialog) { return script.answer(dialog).value_or(1); });
    openWizard();
    EXPECT_EQ(listed(), QStringList{});
    wizard->cmdNew->click();
    // The new list is the only row, so it can be selected by number.
    wizard->lstDistributors->setCurrentRow(0);
    wizard->cmdMembers->click();
    wizard->cmdAddEntry->click();
    EXPECT_EQ(members(), (QStringList{"Young", "Adams"}));
    closeWizard();

    // Read after the server has been let go, so the name is proved to be in the file and not just
    // in memory.
    std::ifstream in(book, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("Club"), std::string::npos) << stored;

    openWizard();
    EXPECT_EQ(listed(), QStringList{"Club"});
    // No row is selected by the test here: the wizard opens with the first one selected, and
    // "Club" is the only one.
    wizard->cmdMembers->click();
    EXPECT_EQ(members(), (QStringList{"Young", "Adams"}));
    // With a start position of 0, rfind can match at the very beginning only, so npos means that
    // the piece does not start with the error prefix.
    for (const auto& piece : debug.pieces())
        EXPECT_EQ(piece.rfind("Pellion.ocx ERROR:", 0), std::string::npos) << piece;
}

}  // namespace
}  // namespace pellion::lists
