// The distributor dialogs of the panes, in their real modal loops
// offscreen, against the fake address-book server and its distribution
// lists: a list sent into a handset's phone book, and lists assigned to the
// selected entries of a PC store through the popup menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

#include "control/DVLogic.h"
#include "control/Dialogs.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "QtTestApp.h"
#include "control/Translation.h"
#include "fakedirvex/FakeDirvex.h"
#include "fakedirvex/FakeDistributors.h"
#include "lists/DLVLogic.h"
#include "lists/UploadProgressDialog.h"
#include "PaneTestParts.h"
#include "lists/DistributorCalls.h"
#include "lists/DlgAssignDistributors.h"
#include "lists/dlgContactAttributes.h"
#include "lists/dlgDirectorySend.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace pellion::lists {
namespace {

using fakedirvex::FakeDirvex;
using fakedirvex::ProviderModel;
using fakedirvex::Values;
using platform::ComPtr;

// One call the presenter received; what is "box", "failed" or "result", and text stays empty for
// "failed".
struct Shown {
    std::string what;
    QString text;
};

// Stands in for the real message boxes and result displays, so a test runs without a user and can
// check afterwards what was shown and in which order.
class RecordingPresenter final : public DialogPresenter {
public:
    std::vector<Shown> shown;
    // Runs inside messageBox, before the caller gets its answer. Whatever has to happen after the
    // box is gone must be queued from here, not done directly.
    std::function<void()> onMessage;
    // Answers IDOK without opening a window. The text is recorded before onMessage runs, so the
    // hook already finds it in shown.
    int messageBox(QWidget*, const QString& text, unsigned, const QString&) override {
        shown.push_back({"box", text});
        if (onMessage) onMessage();
        return IDOK;
    }
    void showFailedEntries(QWidget*, UploadedEntryList&) override { shown.push_back({"failed", {}}); }
    // The result is kept as the decimal text of its enum value, which is why tests compare it with
    // QString::number(CommandFinished) and the like.
    void showTransferResult(QWidget*, ABCommandResult result) override {
        shown.push_back({"result", QString::number(result)});
    }
    // Drops the texts, so a test can compare the number and order of the calls in one step before
    // it looks at shown[0].
    std::vector<std::string> kinds() const {
        std::vector<std::string> all;
        for (const auto& s : shown) all.push_back(s.what);
        return all;
    }
};

// What a download from a store does: the store's own state comes back,
// every change not written is dropped.
void restoreOnDownload(ProviderModel& model) {
    // Shared because both actions outlive this function and must work on the same snapshot: an
    // upload rewrites it, a download reads it.
    auto stored = std::make_shared<std::map<LONG, Values>>();
    // The first snapshot is taken now, so the entries must be in the model before this function is
    // called.
    for (LONG id : model.ids()) (*stored)[id] = model.values(id);
    // Replaces the snapshot with the state at upload time. It is cleared first so that entries
    // gone by then do not survive in it. The model is held by reference and must outlive its own
    // actions.
    const auto keep = [&model, stored] {
        stored->clear();
        for (LONG id : model.ids()) (*stored)[id] = model.values(id);
    };
    // Assigning a whole new value to model.upload, or a new action, removes this step; later
    // uploads then no longer refresh the snapshot.
    model.upload.action = keep;
    model.download.action = [&model, stored] {
        model.discardChanges();
        for (const auto& [id, values] : *stored) {
            ProviderModel::EntryData* entry = model.find(id);
            // The snapshot can name an entry the model no longer finds; it is skipped, not created
            // again.
            if (!entry) continue;
            for (auto& [name, value] : entry->values) {
                const auto it = values.find(name);
                // A field the snapshot does not have goes back to having no value, which is
                // different from an empty text.
                value = it == values.end() ? std::optional<std::u16string>() : std::optional(it->second);
            }
            // The values equal the stored ones again, so the entry must not count as changed in
            // the next upload.
            entry->modified = false;
        }
    };
}

// Builds one PC store and one handset on the fake server and loads the two-pane view over them.
// The entries are chosen so that each list has a different spread of members, and the handset
// shares one name with the store.
class Distributors : public testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // The pause is static and so outlives the test; TearDown puts it back to 1000 ms.
        DlgAssignDistributors::setStartPause(std::chrono::milliseconds(0));
        fake.addDeviceType(u"DeviceWAB");
        outlook = &fake.addProvider(u"DeviceOutlook", u"Contacts", u"ol-1", fakedirvex::pcSchema());
        // Young is in Family and Team, Adams in Team, Baker in Club and Cole in no list. Selecting
        // Young and Adams therefore gives Club none, Family partly and Team all.
        young = outlook->addEntry({{u"Last Name", u"Young"}, {u"First Name", u"Ann"}, {u"E-Mail", u"ann@young.example"},
                                   {u"Distributors", u"Family,Team"}});
        adams = outlook->addEntry({{u"Last Name", u"Adams"}, {u"First Name", u"Cy"}, {u"Distributors", u"Team"}});
        baker = outlook->addEntry({{u"Last Name", u"Baker"}, {u"First Name", u"Bo"}, {u"Distributors", u"Club"}});
        cole = outlook->addEntry({{u"Last Name", u"Cole"}, {u"First Name", u"Di"}});
        h1 = &fake.addProvider(u"DeviceWLAN", u"Handset 1", u"hs-1", fakedirvex::handsetSchema());
        miller = h1->addEntry({{u"LastName", u"Miller"}, {u"FirstName", u"Mo"}, {u"ArchiveFlag", u"0"}});
        // Same name as the store's Young but another e-mail address, so a test can tell whether a
        // send overwrote this entry or left it alone.
        h1->addEntry({{u"LastName", u"Young"}, {u"FirstName", u"Ann"}, {u"Email", u"old@young.example"},
                      {u"ArchiveFlag", u"0"}});
        h1->addEntry({{u"LastName", u"Jones"}, {u"FirstName", u"Jo"}, {u"ArchiveFlag", u"0"}});
        // Only after the entries were added, since the call takes its first snapshot at once.
        restoreOnDownload(*h1);
        restoreOnDownload(*outlook);
        page = std::make_unique<DirectoryView>(test::pageParts(test::paneTestParts(recorder)));
        page->resize(900, 600);
        page->load();
        page->mLogic->setregfoldernameforplugin("Pellion");
        // Both logics borrow the localisation provider of the page, so the page has to exist
        // before them.
        pc = std::make_shared<PCViewLogic>(fake.server());
        pc->setlocalisationprovider(page->mLogic->molocalisationprovider);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        wlan = std::make_shared<WLANViewLogic>(fake.server());
        wlan->setlocalisationprovider(page->mLogic->molocalisationprovider);
        wlan->addDeviceType(u"DeviceWLAN");
        page->mLogic->InitDeviceLists(pc, wlan);
        // Building and loading the page may already have written journal lines; count() must see
        // only what the test itself causes.
        fake.clearJournal();
    }
    // The page was given pc and wlan, so it goes first. CoUninitialize pairs with the CoInitialize
    // in SetUp and comes last.
    void TearDown() override {
        page.reset();
        pc.reset();
        wlan.reset();
        DlgAssignDistributors::setStartPause(std::chrono::milliseconds(1000));
        fake.pump();
        CoUninitialize();
    }

    DLVLogic& left() { return *dynamic_cast<DLVLogic*>(page->DLVLeft->getdlvl()); }
    DLVLogic& right() { return *dynamic_cast<DLVLogic*>(page->DLVRight->getdlvl()); }
    LocalisationProvider& lp() { return *page->mLogic->molocalisationprovider; }
    // Counts whole lines that are equal, not lines that contain the text.
    long count(const std::string& line) const { return std::count(fake.journal().begin(), fake.journal().end(), line); }
    // Sorted, so the expected lists do not depend on the order in which entries were added. An
    // entry without a last name counts as an empty name.
    std::vector<std::u16string> handsetNames() const {
        std::vector<std::u16string> names;
        for (LONG id : h1->ids()) names.push_back(h1->value(id, u"LastName").value_or(u""));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes the handset as any later upload would (a paste, another send).
    ABCommandResult uploadHandsetLater() {
        // Writes whatever is still pending in the store. A deletion or copy left over from an
        // earlier send would take effect here, and handsetNames() would then show it.
        ComPtr<dirvex::IABProvider> provider = right().currentProvider();
        return uploadSynchronously(provider.get()).result;
    }
    DistributorSendArguments sendArguments(const std::u16string& name, DeleteFirst deleteFirst) {
        return {pc, wlan, name, 1, deleteFirst, fakedirvex::distributors(fake, served.script),
                page->mLogic->molocalisationprovider};
    }

    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();
    // Declared before served, which is built from it, and before page. Members are destroyed in
    // reverse order, so the server outlives both.
    FakeDirvex fake;
    fakedirvex::ServedDistributors served{fake};
    ProviderModel* outlook = nullptr;
    ProviderModel* h1 = nullptr;
    LONG young = 0, adams = 0, baker = 0, cole = 0, miller = 0;
    std::shared_ptr<PCViewLogic> pc;
    std::shared_ptr<WLANViewLogic> wlan;
    std::unique_ptr<DirectoryView> page;
};

// --- sending a list to the handset ------------------------------------------------

class Send : public Distributors {
protected:
    // Runs the send as the wizard starts it, over the wizard.
    void send(const std::u16string& name, DeleteFirst deleteFirst) {
        // Never shown; it only serves as the parent that the wizard would be.
        QWidget wizard;
        runDistributorSend(*recorder, &wizard, sendArguments(name, deleteFirst));
    }
    // Every modal runs its real loop; the send is kept for a look afterwards.
    platform::ModalCapture loops{[this](QDialog& dialog) {
        // Dialogs that platform::runsItself accepts run their own loop and are not noted as
        // reports.
        if (platform::runsItself(dialog)) return dialog.exec();
        auto* sendDialog = dynamic_cast<dlgDirectorySend*>(&dialog);
        if (!sendDialog) {
            // Other dialogs are not run. Their title is noted and 1 is returned, so an unexpected
            // error report shows up in reported instead of blocking the test.
            reported.push_back(dialog.windowTitle().toStdString());
            return 1;
        }
        const int result = dialog.exec();
        // Read here because the dialog is reachable only inside this callback; the tests check the
        // copies after send() has returned.
        finalAction = sendDialog->lblAction->text();
        finalCounter = sendDialog->lblNumberOfCopiedEntries->text();
        finalProgress = {sendDialog->pbProgressBar->value(), sendDialog->pbProgressBar->maximum()};
        return result;
    }};
    std::vector<std::string> reported;  // error reports answered
    QString finalAction, finalCounter;
    std::pair<int, int> finalProgress;
};

// Team is Young and Adams. The handset already has a Young, so three entries become four, not
// five.
TEST_F(Send, WithoutDeletingAMemberOverwritesItsHandsetEntryAndTheOthersAreAdded) {
    // Nothing is removed, so the two steps are both copies and the last value, 2, reads directly
    // as 2/2.
    h1->upload.progressSteps = 2;
    send(u"Team", DeleteFirst::No);
    EXPECT_EQ(handsetNames(), (std::vector<std::u16string>{u"Adams", u"Jones", u"Miller", u"Young"}));
    EXPECT_EQ(count("Upload Handset 1"), 1);
    for (LONG id : h1->ids())
        if (h1->value(id, u"LastName") == u"Young") {
            EXPECT_EQ(h1->value(id, u"Email"), u"ann@young.example");
        }
    ASSERT_EQ(recorder->kinds(), std::vector<std::string>{"result"});
    EXPECT_EQ(recorder->shown[0].text, QString::number(CommandFinished));
    EXPECT_EQ(finalCounter, QString::fromStdU16String(lp().mstrNumberOfCopiedEntries) + " 2/2");
    EXPECT_EQ(finalAction, QString::fromStdU16String(lp().mstrTheDirectoryIsSentToTheHandsetDevice));
    EXPECT_EQ(finalProgress, std::make_pair(2, 2));
    EXPECT_EQ(page->DLVRight->lvListView->topLevelItemCount(), 4) << "the handset pane was loaded again";
    EXPECT_TRUE(reported.empty()) << (reported.empty() ? std::string() : reported.front());
}

// All three handset entries are removed, Young included, and the two members are copied, which
// leaves two.
TEST_F(Send, DeletingFirstLeavesOnlyTheMembersInThePhoneBook) {
    h1->upload.progressSteps = 5;  // three removals, two copies
    send(u"Team", DeleteFirst::Yes);
    EXPECT_EQ(handsetNames(), (std::vector<std::u16string>{u"Adams", u"Young"}));
    ASSERT_EQ(recorder->kinds(), std::vector<std::string>{"result"});
    // The last progress value is 5; less the 3 removals it makes copy 2 of 2.
    EXPECT_EQ(finalCounter, QString::fromStdU16String(lp().mstrNumberOfCopiedEntries) + " 2/2");
    EXPECT_EQ(finalProgress, std::make_pair(5, 5));
    EXPECT_EQ(page->DLVRight->lvListView->topLevelItemCount(), 2);
}

// Calls the progress handler directly, without a modal loop or an upload, so every intermediate
// text can be checked.
TEST_F(Send, TheCountersFollowTheDeletePhaseThenTheCopyPhase) {
    dlgDirectorySend dialog(*recorder, nullptr);
    dialog.LoadForDistributorTransfer(sendArguments(u"Team", DeleteFirst::Yes));
    ASSERT_EQ(dialog.toDelete(), 3);
    ASSERT_EQ(dialog.toCopy(), 2);
    EXPECT_EQ(dialog.pbProgressBar->maximum(), 5);
    const QString deleted = QString::fromStdU16String(lp().mstrNumberOfDeletedEntries);
    const QString copied = QString::fromStdU16String(lp().mstrNumberOfCopiedEntries);
    struct Step {
        LONG value;
        QString counter, max;
    };
    // The delete counter counts the reports; the copy counter is the value
    // less the removals.
    const Step steps[] = {{1, deleted + " 0/3", "3"}, {2, deleted + " 1/3", "3"}, {3, deleted + " 2/3", "3"},
                          {4, copied + " 1/2", "2"},  {5, copied + " 2/2", "2"}};
    // The steps run in rising order on one dialog. Value 3 is still in the delete phase and shows
    // 2/3; value 4 is the first above the 3 removals and shows 4 - 3 = 1 of 2. The bar keeps
    // running to 5 across both phases.
    for (const Step& step : steps) {
        dialog.mUpload_Progress(step.value, 5);
        EXPECT_EQ(dialog.lblNumberOfCopiedEntries->text(), step.counter) << step.value;
        EXPECT_EQ(dialog.lblMax->text(), step.max) << step.value;
        EXPECT_EQ(dialog.pbProgressBar->value(), step.value);
    }
}

TEST_F(Send, AnEmptyHandsetWithDeleteFirstCountsTheCopiesAtOnce) {
    // Entries marked deleted no longer count as phone book entries, so toDelete() is 0 although
    // deleting was asked for.
    for (LONG id : h1->ids()) h1->find(id)->deleted = true;
    dlgDirectorySend dialog(*recorder, nullptr);
    dialog.LoadForDistributorTransfer(sendArguments(u"Team", DeleteFirst::Yes));
    EXPECT_EQ(dialog.toDelete(), 0);
    // With no removals to subtract, the first value is already copy 1 of 2.
    dialog.mUpload_Progress(1, 2);
    EXPECT_EQ(dialog.lblNumberOfCopiedEntries->text(), QString::fromStdU16String(lp().mstrNumberOfCopiedEntries) + " 1/2");
}

// No entry names the list Nobody. Deleting first is asked for on purpose: the check for members
// has to come before any removal, or the phone book would be emptied for nothing.
TEST_F(Send, AListWithoutMembersIsToldAndTheHandsetIsNotTouched) {
    send(u"Nobody", DeleteFirst::Yes);
    ASSERT_EQ(recorder->kinds(), std::vector<std::string>{"box"});
    EXPECT_EQ(recorder->shown[0].text, QString::fromStdU16String(lp().GetCaptionFor("ERR_CannotSendDirectory")));
    EXPECT_EQ(count("Upload Handset 1"), 0);
    EXPECT_EQ(h1->ids().size(), 3u);
}

TEST_F(Send, CancelInTheMiddleEndsAbortedAndTheHandsetIsReadAgain) {
    h1->upload.progressSteps = 3;
    // Presses Cancel from within the running upload. It also replaces the action that refreshes
    // the snapshot, so the download afterwards brings back the three entries from SetUp.
    h1->upload.action = [this] {
        for (auto* dialog : QApplication::topLevelWidgets())
            if (auto* sendDialog = dynamic_cast<dlgDirectorySend*>(dialog)) sendDialog->CancelButton->click();
    };
    send(u"Team", DeleteFirst::Yes);
    ASSERT_EQ(recorder->kinds(), std::vector<std::string>{"result"});
    EXPECT_EQ(recorder->shown[0].text, QString::number(CommandCanceled));
    EXPECT_EQ(handsetNames(), (std::vector<std::u16string>{u"Jones", u"Miller", u"Young"}));
    // The same action runs again here but finds no send dialog to cancel, so this upload can
    // finish. It would carry out any removal still marked.
    EXPECT_EQ(uploadHandsetLater(), CommandFinished);
    EXPECT_EQ(handsetNames(), (std::vector<std::u16string>{u"Jones", u"Miller", u"Young"}));
}

// A send that cannot start: the handset's Upload fails, or the upload object
// exists but its Start fails (the handset's command queue has stopped). No
// Finished will come, so every way of closing the dialog closes it at once,
// and the phone book is not left marked deleted for a later write.
enum class FailingCall { Upload, Start };
// The ways a user can close the dialog; each reaches it by a different route, a button click, a
// key press or a close event.
enum class CloseBy { CancelButton, EscapeKey, CloseBox };
struct StartFailure {
    FailingCall failing;
    CloseBy closeBy;
};
// Found by GoogleTest through the argument's namespace, so a failing case prints readable text.
// closeBy appears as its number, 0 being CancelButton.
void PrintTo(const StartFailure& failure, std::ostream* out) {
    *out << (failure.failing == FailingCall::Upload ? "Upload" : "Start") << " fails, closed by "
         << static_cast<int>(failure.closeBy);
}
class SendThatCannotStart : public Send, public testing::WithParamInterface<StartFailure> {};

TEST_P(SendThatCannotStart, TheDialogClosesAndLeavesNothingPending) {
    if (GetParam().failing == FailingCall::Upload)
        h1->failing.insert("Upload");
    else
        h1->upload.startFails = true;
    // Stays false if the dialog is never found, so that case fails as well.
    bool closed = false;
    // The dialog is still waiting for the message box at this point, so closing is queued with a
    // zero timer and happens once the box has returned and events are handled again.
    recorder->onMessage = [&] {
        // The user reads the message and closes the dialog.
        QTimer::singleShot(0, [&] {
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<dlgDirectorySend*>(widget)) {
                    // A dialog that stays open is closed for the test after a while, as a failure.
                    QTimer::singleShot(2000, dialog, [dialog] { dialog->done(QDialog::Rejected); });
                    switch (GetParam().closeBy) {
                    case CloseBy::CancelButton: dialog->CancelButton->click(); break;
                    case CloseBy::EscapeKey: QTest::keyClick(dialog, Qt::Key_Escape); break;
                    case CloseBy::CloseBox: dialog->close(); break;
                    }
                    // Read right after the click, key or close, so a dialog that closes only
                    // later, for example by the timer above, counts as still open.
                    closed = !dialog->isVisible();
                }
        });
    };
    send(u"Team", DeleteFirst::Yes);
    EXPECT_TRUE(closed) << "the dialog stayed open after the failed start";
    ASSERT_EQ(recorder->kinds(), std::vector<std::string>{"box"});
    EXPECT_EQ(recorder->shown[0].text, QString::fromStdU16String(lp().GetCaptionFor("ERR_CannotSendDirectory")));
    // Both faults are taken away so that the next upload really runs; otherwise leftover deletions
    // would stay hidden.
    h1->failing.clear();
    h1->upload.startFails = false;
    // The next, unrelated write of the handset must not delete its phone book.
    EXPECT_EQ(uploadHandsetLater(), CommandFinished);
    EXPECT_EQ(handsetNames(), (std::vector<std::u16string>{u"Jones", u"Miller", u"Young"}));
    // The pane must agree with the store: three rows again, not the emptied list.
    EXPECT_EQ(page->DLVRight->lvListView->topLevelItemCount(), 3);
}

// The failing Upload is paired with the Cancel button only; the failing Start is tried with all
// three ways of closing.
INSTANTIATE_TEST_SUITE_P(Send, SendThatCannotStart,
                         testing::Values(StartFailure{FailingCall::Upload, CloseBy::CancelButton},
                                         StartFailure{FailingCall::Start, CloseBy::CancelButton},
                                         StartFailure{FailingCall::Start, CloseBy::EscapeKey},
                                         StartFailure{FailingCall::Start, CloseBy::CloseBox}),
                         [](const testing::TestParamInfo<StartFailure>& param) {
                             // Test names must be unique and free of spaces and punctuation; the
                             // second case becomes StartFailsAndCancelButton.
                             std::string name = param.param.failing == FailingCall::Upload ? "Upload" : "Start";
                             switch (param.param.closeBy) {
                             case CloseBy::CancelButton: return name + "FailsAndCancelButton";
                             case CloseBy::EscapeKey: return name + "FailsAndEscapeKey";
                             case CloseBy::CloseBox: return name + "FailsAndCloseBox";
                             }
                             return name;
                         });

TEST_F(Send, AFullPhoneBookIsToldAndNothingStaysPending) {
    // The empty last member is the action, so this failed upload does not refresh the snapshot
    // with entries that were never written.
    h1->upload = {CommandFailed, 1112, 0, {}};
    send(u"Team", DeleteFirst::No);
    ASSERT_EQ(recorder->kinds(), std::vector<std::string>{"box"});
    EXPECT_EQ(recorder->shown[0].text, translate("Directory_UI_UploadFailed_AdressbookFull"));
    h1->upload = {};
    // Resetting upload also removed its action, so both actions are installed again. The new
    // snapshot is the state after the failed send; a pending Adams would show up in the names
    // below.
    restoreOnDownload(*h1);
    EXPECT_EQ(uploadHandsetLater(), CommandFinished);
    EXPECT_EQ(handsetNames(), (std::vector<std::u16string>{u"Jones", u"Miller", u"Young"}));
}

TEST_F(Send, TheDialogIsSavedAsAPicture) {
    dlgDirectorySend dialog(*recorder, nullptr);
    dialog.LoadForDistributorTransfer(sendArguments(u"Team", DeleteFirst::Yes));
    // Stops at 4 of 5, so the picture shows the copy phase under way, at 1/2.
    for (LONG value = 1; value <= 4; ++value) dialog.mUpload_Progress(value, 5);
    dialog.show();
    // Lets the dialog lay itself out and paint before the picture is taken.
    QApplication::processEvents();
    test::saveScreenshot(dialog, "distributor_send");
    dialog.hide();
}


// --- assigning lists to the selected entries ----------------------------------------

class Assign : public Distributors {
protected:
    using Script = std::function<void(dlgContactAttributes&)>;

    // The popup's distributor entry over the named rows of the PC pane; the
    // script plays the user in the contact-attributes dialog.
    void assign(const QStringList& lastNames, Script script, bool apply = true) {
        // Plays the whole path: select rows, open the popup, trigger its entry, answer the dialog.
        // The outcome is left in names, initial, attributeDialogs and reported.
        QTreeWidget* list = page->DLVLeft->lvListView;
        // A test may call assign more than once, and rows left selected from the previous call
        // would join the new selection.
        list->clearSelection();
        for (const QString& name : lastNames)
            for (QTreeWidgetItem* row : list->findItems(name, Qt::MatchExactly, 0)) row->setSelected(true);
        // The right button press is what brings the menu entry's enabled state up to date, so it
        // has to come before the check below.
        left().lvListView_MouseDown(Qt::RightButton);
        // On failure this leaves only assign(); the calling test carries on with its own checks.
        ASSERT_TRUE(page->DLVLeft->mnuDistributors->isEnabled());
        platform::ModalCapture loops{[&](QDialog& dialog) {
            // The progress dialog of the write runs its real loop; only the attributes dialog is
            // played by the script.
            if (dynamic_cast<LongOperationDialog*>(&dialog)) return dialog.exec();
            auto* attributes = dynamic_cast<dlgContactAttributes*>(&dialog);
            if (!attributes) {
                // Anything else is taken for an error report: its title is kept and it is answered
                // with 1.
                reported.push_back(dialog.windowTitle().toStdString());
                return 1;
            }
            ++attributeDialogs;
            // Shown instead of executed, so the script can run in between. Mouse clicks need
            // visible rows that have been laid out, hence the event processing.
            attributes->show();
            QApplication::processEvents();
            // Copied before the script runs, so the tests see the states the dialog opened with.
            names = attributes->mDistribNames;
            initial = attributes->mInitStates;
            if (script) script(*attributes);
            (apply ? attributes->OKButton : attributes->CancelButton)->click();
            // The button click has already set the result, which stands in for the return value of
            // exec().
            return attributes->result();
        }};
        page->DLVLeft->mnuDistributors->trigger();
    }
    // Gives null if no row has exactly this name.
    static QTreeWidgetItem* row(dlgContactAttributes& dialog, const QString& name) {
        return dialog.lvDistributors->findItems(name, Qt::MatchExactly, 0).value(0);
    }
    // Clicks the list's row and answers the state it shows then.
    static Membership click(dlgContactAttributes& dialog, const QString& name) {
        QTreeWidgetItem* item = row(dialog, name);
        QTreeWidget* list = dialog.lvDistributors;
        // visualItemRect is in viewport coordinates, so the click must go to the viewport and not
        // to the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        return dialog.rowState(list->indexOfTopLevelItem(item));
    }
    // An entry without the field reads as an empty text, the same as one with an empty list.
    std::u16string lists(LONG id) const { return outlook->value(id, u"Distributors").value_or(u""); }

    std::vector<std::string> reported;  // error reports answered
    int attributeDialogs = 0;
    std::vector<std::u16string> names;
    std::vector<Membership> initial;
};

using M = Membership;

TEST_F(Assign, SeveralEntriesShowAllPartlyAndNoneAndTheChosenStatesAreWrittenOnce) {
    std::vector<M> familyClicks;
    assign({"Young", "Adams"}, [&](dlgContactAttributes& dialog) {
        test::saveScreenshot(dialog, "distributor_assignment");
        for (int i = 0; i < 5; ++i) familyClicks.push_back(click(dialog, "Family"));
        EXPECT_EQ(click(dialog, "Team"), M::None);
    });
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Club", u"Family", u"Team"}));
    EXPECT_EQ(initial, (std::vector<M>{M::None, M::Partly, M::All}));
    // Partly runs none, all, partly; it was chosen back once and left on all.
    EXPECT_EQ(familyClicks, (std::vector<M>{M::None, M::All, M::Partly, M::None, M::All}));
    // Young loses Team and keeps Family; Adams loses Team and gains Family. Baker was not selected
    // and stays in Club.
    EXPECT_EQ(lists(young), u"Family");
    EXPECT_EQ(lists(adams), u"Family");
    EXPECT_EQ(lists(baker), u"Club");
    EXPECT_FALSE(outlook->isModified(young)) << "written";
    // Two entries changed, but both go out in a single upload.
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_TRUE(recorder->shown.empty());
}

// A single entry is either in a list or not, so Partly is missing from the cycle: three clicks on
// Club run all, none, all.
TEST_F(Assign, OneEntryTogglesBetweenMemberAndNotMember) {
    std::vector<M> clubClicks;
    assign({"Young"}, [&](dlgContactAttributes& dialog) {
        for (int i = 0; i < 3; ++i) clubClicks.push_back(click(dialog, "Club"));
    });
    EXPECT_EQ(initial, (std::vector<M>{M::None, M::All, M::All}));
    EXPECT_EQ(clubClicks, (std::vector<M>{M::All, M::None, M::All}));
    EXPECT_EQ(lists(young), u"Family,Team,Club") << "added after the names it had, which stay as they were";
    EXPECT_EQ(count("Upload Contacts"), 1);
}

TEST_F(Assign, ApplyingWithoutAChangeOrWithPartlyKeptWritesNothing) {
    // Team holds two of the three entries, so it starts as Partly. Three clicks go none, all,
    // partly and end where they began, which must count as no change. The second round can use the
    // same entries because the first wrote nothing.
    for (const bool clickThrice : {false, true}) {
        assign({"Young", "Adams", "Cole"}, [&](dlgContactAttributes& dialog) {
            if (clickThrice)
                for (int i = 0; i < 3; ++i) click(dialog, "Team");
        });
        EXPECT_EQ(initial, (std::vector<M>{M::None, M::Partly, M::Partly}));
        EXPECT_EQ(count("Upload Contacts"), 0) << clickThrice;
        EXPECT_EQ(lists(young), u"Family,Team");
        EXPECT_EQ(lists(adams), u"Team");
        EXPECT_FALSE(outlook->isModified(adams));
    }
}

TEST_F(Assign, CancelWritesNothing) {
    // The click does change Team, so there is something for Cancel to drop.
    assign({"Young"}, [&](dlgContactAttributes& dialog) { click(dialog, "Team"); }, false);
    EXPECT_EQ(attributeDialogs, 1);
    EXPECT_EQ(lists(young), u"Family,Team");
    EXPECT_EQ(count("Upload Contacts"), 0);
}

TEST_F(Assign, WithoutAnyListTheDialogIsEmptyAndApplyWritesNothing) {
    // The fields lose their value altogether, so no entry names a list any more.
    for (LONG id : outlook->ids()) outlook->find(id)->values[u"Distributors"].reset();
    // Starts at -1 to tell an empty dialog from a script that never ran.
    int rows = -1;
    assign({"Young", "Adams"}, [&](dlgContactAttributes& dialog) { rows = dialog.lvDistributors->topLevelItemCount(); });
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(count("Upload Contacts"), 0);
}

TEST_F(Assign, ARefusedWriteIsReportedAndNothingLeaksIntoTheNextUpload) {
    // Saved first, because the next line replaces the whole upload setting, its action included.
    const auto keep = outlook->upload.action;
    outlook->upload = {CommandFailed, 1113, 0, {}};
    assign({"Young", "Adams"}, [&](dlgContactAttributes& dialog) { click(dialog, "Club"); });
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_EQ(recorder->kinds(), std::vector<std::string>{"box"});
    // The check above does not end the test when it fails, so shown[0] is read only if it exists.
    if (!recorder->shown.empty()) {
        EXPECT_EQ(recorder->shown[0].text, translate("Directory_UI_UploadFailedOtherReason"));
    }
    // Any later write of the store, for anything else, writes no list.
    outlook->upload = {CommandFinished, 0, 0, keep};
    // If the refused change to Club were still pending, this unrelated upload would write it and
    // the lists below would differ.
    ComPtr<dirvex::IABProvider> store = left().currentProvider();
    EXPECT_EQ(uploadSynchronously(store.get()).result, CommandFinished);
    EXPECT_EQ(lists(young), u"Family,Team");
    EXPECT_EQ(lists(adams), u"Team");
}

TEST_F(Assign, MembershipIsReadAsTheServerReadsIt) {
    // Names are split at every comma, nothing trimmed, case kept, empty
    // pieces dropped.
    outlook->find(young)->values[u"Distributors"] = u"Family, Team";
    outlook->find(adams)->values[u"Distributors"] = u",,team,Family,";
    // A name given twice still makes Baker one member of Team, not two.
    outlook->find(baker)->values[u"Distributors"] = u"Team,Team";
    // No script and Cancel: the dialog is opened only to record its names and starting states.
    assign({"Young", "Adams", "Baker"}, {}, false);
    // The leading space and the small letter make three different names of Team. They sort by
    // character code: space, then capitals, then small letters.
    EXPECT_EQ(names, (std::vector<std::u16string>{u" Team", u"Family", u"Team", u"team"}));
    EXPECT_EQ(initial, (std::vector<M>{M::Partly, M::Partly, M::Partly, M::Partly}));
    // A second dialog, loaded directly, because the check needs its oDistribs to ask about each
    // entry.
    dlgContactAttributes dialog;
    ComPtr<dirvex::IABProvider> store = left().currentProvider();
    const std::vector<LONG> ids{young, adams, baker};
    dialog.load(store.get(), ids, u"DeviceOutlook", page->mLogic->molocalisationprovider);
    for (std::size_t i = 0; i < dialog.mDistribNames.size(); ++i) {
        long members = 0;
        // Adds one for each entry the server counts as a member. Family is in Young and Adams, so
        // 2 of 3 gives Partly; 3 would be All and 0 None.
        for (LONG id : ids) members += isDistributorInEntry(dialog.oDistribs.get(), dialog.mDistribNames[i], u"DeviceOutlook", id);
        EXPECT_EQ(dialog.mInitStates[i], members == 3 ? M::All : members ? M::Partly : M::None)
            << platform::utf16ToUtf8(dialog.mDistribNames[i]);
    }
}

TEST_F(Assign, AServerThatCannotListTheListsIsReportedAndNothingOpens) {
    // Must exist before the assignment starts, since it is to catch the debug text written during
    // it.
    platform::DebugCapture debug;
    served.script.failing.insert("getAllDistributors");
    assign({"Young"}, [](dlgContactAttributes&) {});
    EXPECT_EQ(attributeDialogs, 0);
    // Exactly one report: the failure is neither swallowed nor told twice.
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_TRUE(debug.contains("AssignDistributors")) << debug.text();
    EXPECT_EQ(count("Upload Contacts"), 0);
}

// The same right click is made in both panes, so the difference comes from the kind of store each
// one shows.
TEST_F(Assign, OnlyAPcPaneOffersTheAssignment) {
    left().lvListView_MouseDown(Qt::RightButton);
    EXPECT_TRUE(page->DLVLeft->mnuDistributors->isEnabled());
    right().lvListView_MouseDown(Qt::RightButton);
    EXPECT_FALSE(page->DLVRight->mnuDistributors->isEnabled());
}

}  // namespace
}  // namespace pellion::lists
