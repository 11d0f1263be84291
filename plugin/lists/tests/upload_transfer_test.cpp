// The upload transfer dialog of pastes and drops, in its real modal loop
// offscreen, against the fake address-book server whose uploads run
// asynchronously and post their events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QMimeData>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>

#include "control/DVLogic.h"
#include "control/Dialogs.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "QtTestApp.h"
#include "control/Translation.h"
#include "fakedirvex/FakeDirvex.h"
#include "lists/DLVLogic.h"
#include "PaneTestParts.h"
#include "lists/UploadProgressDialog.h"
#include "lists/dlgTransferStatusEx.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"

namespace pellion::lists {
namespace {

using fakedirvex::FakeDirvex;
using fakedirvex::ProviderModel;
using platform::ComPtr;

// Tests that paste or drop address-book entries between a PC store in the left pane and a handset
// in the right pane, with the fake server standing behind both. The fixture builds providers and
// page, and paste() then selects rows, copies them and pastes them into the other pane, which runs
// the transfer dialog in its own event loop. A test steers the write beforehand through a
// provider's upload settings, whose action hook runs in the middle of the write. Afterwards it
// compares the returned outcome, the entries left in the providers, the journal of server calls
// and the messages the presenter recorded.
struct Shown {
    std::string what;
    QString text;
    std::vector<std::u16string> names;
    std::vector<std::string> reasons;
};

class RecordingPresenter final : public DialogPresenter {
public:
    // Kept in call order, so a test can check how many messages came and which was last.
    std::vector<Shown> shown;
    int messageBox(QWidget*, const QString& text, unsigned, const QString&) override {
        shown.push_back({"box", text, {}, {}});
        // Answers at once, so the code that asked goes on without a user.
        return IDOK;
    }
    void showFailedEntries(QWidget*, UploadedEntryList& entries) override {
        Shown seen{"failed", {}, {}, {}};
        // Names and reasons are copied out during the call, because the list belongs to the
        // caller. Another kind of list is still recorded as "failed", with both vectors empty.
        if (auto* list = dynamic_cast<LocalEntryList*>(&entries))
            for (LONG i = 0; i < list->Length(); ++i) {
                seen.names.push_back(list->DisplayName(i));
                seen.reasons.push_back(list->FailureReason(i));
            }
        shown.push_back(seen);
    }
    void showTransferResult(QWidget*, ABCommandResult result) override {
        // The result code is kept as decimal text, so tests compare it with QString::number of the
        // expected code.
        shown.push_back({"result", QString::number(result), {}, {}});
    }
};

class Transfer : public testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        fake.addDeviceType(u"DeviceWAB");
        outlook = &fake.addProvider(u"DeviceOutlook", u"Contacts", u"ol-1", fakedirvex::pcSchema());
        outlook->addEntry({{u"Last Name", u"Young"}, {u"First Name", u"Ann"}});
        outlook->addEntry({{u"Last Name", u"Adams"}, {u"First Name", u"Cy"}});
        h1 = &fake.addProvider(u"DeviceWLAN", u"Handset 1", u"hs-1", fakedirvex::handsetSchema());
        // Miller's flag is already 0 while Jones and Kent start at 1, so a reset is visible only
        // on the latter two.
        miller = h1->addEntry({{u"LastName", u"Miller"}, {u"FirstName", u"Mo"}, {u"ArchiveFlag", u"0"}});
        jones = h1->addEntry({{u"LastName", u"Jones"}, {u"FirstName", u"Jo"}, {u"ArchiveFlag", u"1"}});
        kent = h1->addEntry({{u"LastName", u"Kent"}, {u"FirstName", u"Kim"}, {u"ArchiveFlag", u"1"}});
        // dialogs() is virtual and SetUp runs after construction, so a derived fixture's presenter
        // is the one passed in here.
        page = std::make_unique<DirectoryView>(test::pageParts(test::paneTestParts(dialogs())));
        page->resize(900, 600);
        page->load();
        page->mLogic->setregfoldernameforplugin("Pellion");
        auto pc = std::make_shared<PCViewLogic>(fake.server());
        pc->setlocalisationprovider(page->mLogic->molocalisationprovider);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        auto wlan = std::make_shared<WLANViewLogic>(fake.server());
        wlan->setlocalisationprovider(page->mLogic->molocalisationprovider);
        wlan->addDeviceType(u"DeviceWLAN");
        // Comes after the device types are added to both logics. From here the left pane shows the
        // PC entries and the right pane the handset's.
        page->mLogic->InitDeviceLists(pc, wlan);
        // A download brings the device's own state back: writes not made go.
        h1->download.action = [this] { h1->discardChanges(); };
        outlook->download.action = [this] { outlook->discardChanges(); };
        // Drops what the set-up itself journaled, so count() sees only the calls of the test body.
        fake.clearJournal();
    }
    void TearDown() override {
        // The page goes first, while COM is still initialised and the fake it talks to still
        // exists. Events still queued are then delivered before COM is closed.
        page.reset();
        fake.pump();
        CoUninitialize();
    }

    // The forms the page's dialogs open: the recorder.
    virtual std::shared_ptr<DialogPresenter> dialogs() { return recorder; }

    DLVLogic& left() { return *dynamic_cast<DLVLogic*>(page->DLVLeft->getdlvl()); }
    DLVLogic& right() { return *dynamic_cast<DLVLogic*>(page->DLVRight->getdlvl()); }
    // The transfer dialog is found as a child of the page. Null means none exists, which tests use
    // after a paste to check that the dialog is gone, and inside an upload hook to reach the open
    // one.
    UploadProgressDialog* running() {
        const auto dialogs = page->findChildren<UploadProgressDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.front();
    }
    // Replaces the selection. Column 0 holds the last name and must match exactly; two rows with
    // the same name would both be selected, and an unknown name selects nothing.
    void select(DirectoryListView& pane, const QStringList& lastNames) {
        pane.lvListView->clearSelection();
        for (const QString& name : lastNames)
            for (QTreeWidgetItem* row : pane.lvListView->findItems(name, Qt::MatchExactly, 0)) row->setSelected(true);
    }
    // Copies the named rows of one pane and pastes them into the other.
    PasteOutcome paste(DirectoryListView& from, DLVLogic& fromLogic, DLVLogic& to, const QStringList& lastNames) {
        select(from, lastNames);
        fromLogic.MainMenuCopyAction();
        return to.CopyPasteAction();
    }
    // Compares whole journal lines, so "Upload Contacts" must be the full text of a line to count.
    long count(const std::string& line) const { return std::count(fake.journal().begin(), fake.journal().end(), line); }
    std::vector<std::string> shownKinds() const {
        std::vector<std::string> kinds;
        for (const auto& s : recorder->shown) kinds.push_back(s.what);
        return kinds;
    }

    // Every modal runs its real loop: the transfer until its work hides it,
    // error reports are answered at once.
    platform::ModalCapture loops{[](QDialog& dialog) {
        // The upload finishes through posted events, so the dialog needs its real loop to receive
        // them.
        if (dynamic_cast<LongOperationDialog*>(&dialog)) return dialog.exec();
        return 1;
    }};
    // Shared with the page, so the test can still read the messages after handing the presenter
    // over.
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();
    FakeDirvex fake;
    // Borrowed pointers into fake, which owns both providers.
    ProviderModel* outlook = nullptr;
    ProviderModel* h1 = nullptr;
    LONG miller = 0, jones = 0, kent = 0;
    // Declared after fake, so it is also destroyed before it.
    std::unique_ptr<DirectoryView> page;
};

TEST_F(Transfer, APasteWithoutAFlagsWritesTheTargetOnceFollowingItsProgress) {
    h1->upload.progressSteps = 4;
    // Serves as a marker: it stays 0 unless the hook finds the dialog open, and then becomes -1.
    int progressMaximum = 0;
    h1->upload.action = [&] {
        // An activation of the dialog while the write runs (a nested box
        // closing) starts no second copy and write.
        if (UploadProgressDialog* dialog = running()) {
            dialog->Form_Activate();
            progressMaximum = -1;
        }
    };
    const PasteOutcome outcome = paste(*page->DLVLeft, left(), right(), {"Adams"});
    EXPECT_EQ(progressMaximum, -1) << "the write ran inside the dialog";
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::Finished);
    EXPECT_EQ(outcome.arrivedSourceIds.size(), 1u);
    // The three handset entries plus Adams make 4; a second copy would make 5.
    EXPECT_EQ(h1->ids().size(), 4u) << "copied once";
    EXPECT_EQ(count("Upload Handset 1"), 1);
    EXPECT_EQ(count("Upload Contacts"), 0) << "a source without A-flags is not written";
    EXPECT_TRUE(recorder->shown.empty());
    EXPECT_EQ(running(), nullptr);
    // The pane has to show the new entry as well, not only the provider behind it.
    EXPECT_EQ(page->DLVRight->lvListView->topLevelItemCount(), 4);
}

// Copying from the handset involves two writes: the PC store receives the entries, and the handset
// receives the cleared flags of the entries that were copied.
TEST_F(Transfer, FromTheHandsetTheCopiedAFlagsAreResetAndTheHandsetWrittenToo) {
    const PasteOutcome outcome = paste(*page->DLVRight, right(), left(), {"Jones", "Kent"});
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::Finished);
    EXPECT_EQ(outcome.arrivedSourceIds.size(), 2u);
    // Two entries from the set-up plus Jones and Kent.
    EXPECT_EQ(outlook->ids().size(), 4u);
    EXPECT_EQ(h1->value(jones, u"ArchiveFlag"), std::u16string(u"0"));
    EXPECT_EQ(h1->value(kent, u"ArchiveFlag"), std::u16string(u"0"));
    EXPECT_FALSE(h1->isModified(jones)) << "the reset flags were written to the handset";
    // One write for each provider, although two entries were copied.
    EXPECT_EQ(count("Upload Contacts"), 1);
    EXPECT_EQ(count("Upload Handset 1"), 1);
    EXPECT_TRUE(recorder->shown.empty());
}

TEST_F(Transfer, TheSourcesWriteIsJudgedByItsOwnResult) {
    // The PC store took the entries; the handset refuses the flag reset as full.
    h1->upload = {CommandFailed, 1112, 0, {}};
    paste(*page->DLVRight, right(), left(), {"Jones"});
    // Only the handset's upload is set to fail, so the single box must stem from the source's
    // write and not from the target's.
    ASSERT_EQ(shownKinds(), std::vector<std::string>{"box"});
    EXPECT_EQ(recorder->shown[0].text, translate("Directory_UI_UploadFailed_AdressbookFull"));
}

TEST_F(Transfer, AFullPhoneBookIsToldWithoutAList) {
    h1->upload = {CommandFailed, 1112, 0, {}};
    const PasteOutcome outcome = paste(*page->DLVLeft, left(), right(), {"Adams", "Young"});
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::Failed);
    // Two entries were refused, yet a full phone book gives one box and no "failed" list.
    ASSERT_EQ(shownKinds(), std::vector<std::string>{"box"});
    EXPECT_EQ(recorder->shown[0].text, translate("Directory_UI_UploadFailed_AdressbookFull"));
    // With both copies kept there would be 3 + 2 = 5 entries.
    EXPECT_EQ(h1->ids().size(), 3u) << "nothing half-copied stays pending";
}

TEST_F(Transfer, EntriesTheHandsetRefusedAreListedExactly) {
    // The server drops what the handset refused from the provider.
    h1->upload.result = CommandFailed;
    h1->upload.lastErrorCode = 1113;
    h1->upload.action = [&] {
        ComPtr<dirvex::IABEntries> entries;
        // A failed ASSERT returns from the hook only; the test body carries on.
        ASSERT_EQ(right().currentProvider()->get_Entries(entries.put()), S_OK);
        for (LONG id : h1->ids())
            if (h1->isNew(id)) entries->Remove(id);
    };
    const PasteOutcome outcome = paste(*page->DLVLeft, left(), right(), {"Adams", "Young"});
    ASSERT_EQ(shownKinds(), std::vector<std::string>{"failed"});
    // The leading space is part of the display name. Adams comes first although Young was added to
    // the store first.
    EXPECT_EQ(recorder->shown[0].names, (std::vector<std::u16string>{u" Cy Adams", u" Ann Young"}));
    // Reasons are message keys at this level; the status form shows their translations.
    EXPECT_EQ(recorder->shown[0].reasons, (std::vector<std::string>{"kInvalidTelephoneNumber", "kInvalidTelephoneNumber"}));
    EXPECT_TRUE(outcome.arrivedSourceIds.empty());
}

TEST_F(Transfer, ADropOntoTheDeviceItCameFromDoesNothing) {
    select(*page->DLVRight, {"Kent"});
    // The drag data is produced by the same pane that receives the drop, so source and target are
    // one device.
    std::unique_ptr<QMimeData> data = right().lvListView_OLEStartDrag();
    ASSERT_TRUE(data);
    const PasteOutcome outcome = right().lvListView_OLEDragDrop(*data);
    // NotRun is told apart from Finished: no transfer was started at all.
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::NotRun);
    EXPECT_EQ(h1->ids().size(), 3u);
    EXPECT_EQ(count("Upload Handset 1"), 0);
    EXPECT_TRUE(recorder->shown.empty());
}

TEST_F(Transfer, ClosingInTheMiddleCancelsTellsTheUserAndHandsBackWhatArrived) {
    h1->upload.progressSteps = 2;
    h1->upload.action = [&] {
        // Closes the dialog from inside the hook, while the write is still under way.
        if (UploadProgressDialog* dialog = running()) dialog->close();
    };
    const PasteOutcome outcome = paste(*page->DLVLeft, left(), right(), {"Adams"});
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::Failed);
    EXPECT_TRUE(outcome.arrivedSourceIds.empty());
    ASSERT_FALSE(recorder->shown.empty()) << "a cancelled write is told";
    // Only the last message is checked, so others may come before it.
    EXPECT_EQ(recorder->shown.back().what, "result");
    EXPECT_EQ(recorder->shown.back().text, QString::number(CommandCanceled));
    EXPECT_EQ(h1->ids().size(), 3u);
    EXPECT_EQ(running(), nullptr);
}

TEST_F(Transfer, AFailureInTheWorkClosesTheDialogAndIsReported) {
    // Must exist before the paste, to catch what is logged during it.
    platform::DebugCapture debug;
    // Makes the Upload call itself fail, whereas upload.result sets how a started upload ends.
    h1->failing.insert("Upload");
    const PasteOutcome outcome = paste(*page->DLVLeft, left(), right(), {"Adams"});
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::Failed);
    EXPECT_TRUE(debug.contains("UploadProgressDialog")) << debug.text();
    EXPECT_EQ(running(), nullptr);
}

// The transfer with the forms the plug-in opens.
class TransferWithPluginForms : public Transfer {
protected:
    // The recorder is not attached here, so its list stays empty and tests must inspect the forms
    // themselves.
    std::shared_ptr<DialogPresenter> dialogs() override { return test::pluginDialogs(); }
};

TEST_F(TransferWithPluginForms, RefusedEntriesAreListedInTheStatusFormOverTheDialog) {
    h1->upload.result = CommandFailed;
    h1->upload.lastErrorCode = 1113;
    h1->upload.action = [&] {
        ComPtr<dirvex::IABEntries> entries;
        ASSERT_EQ(right().currentProvider()->get_Entries(entries.put()), S_OK);
        for (LONG id : h1->ids())
            if (h1->isNew(id)) entries->Remove(id);
    };
    QStringList names, reasons;
    QString title, screenshot;
    bool overTheTransfer = false;
    // Takes over from the fixture's loops, so it has to repeat the branch for the transfer dialog.
    // Without it the transfer would be answered with 1 and never run.
    platform::ModalCapture answers([&](QDialog& dialog) {
        if (dynamic_cast<LongOperationDialog*>(&dialog)) return dialog.exec();
        if (auto* form = dynamic_cast<dlgTransferStatusEx*>(&dialog)) {
            // The form is read while it is open, since the test body regains control only after
            // the paste has returned.
            title = form->windowTitle();
            overTheTransfer = dynamic_cast<UploadProgressDialog*>(form->parentWidget()) != nullptr;
            for (int i = 0; i < form->listContacts->topLevelItemCount(); ++i) {
                names << form->listContacts->topLevelItem(i)->text(0);
                reasons << form->listContacts->topLevelItem(i)->text(1);
            }
            // No loop is run for this form, so it is shown by hand for the screenshot, and the
            // click on OK then sets the result returned below.
            form->show();
            screenshot = test::saveScreenshot(*form, "pellion-transfer-status");
            form->OKButton->click();
            return form->result();
        }
        return 1;
    });
    paste(*page->DLVLeft, left(), right(), {"Adams", "Young"});
    EXPECT_EQ(names, (QStringList{" Cy Adams", " Ann Young"}));
    EXPECT_EQ(reasons, (QStringList{translate("kInvalidTelephoneNumber"), translate("kInvalidTelephoneNumber")}));
    EXPECT_EQ(title, translate("Directory_UI_Directory_transfer"));
    EXPECT_TRUE(overTheTransfer);
    // A null image would mean the screenshot could not be loaded from its path.
    EXPECT_FALSE(QImage(screenshot).isNull());
}

// The reason column leaves room for the scroll bar once the rows need one.
TEST_F(Transfer, TheStatusFormNarrowsTheReasonColumnPastTenRows) {
    struct Case {
        // Rows in the list, counting the three handset entries of the set-up.
        std::size_t rows;
        double narrower;  // twips
    };
    // Row counts must ascend, because the loop only adds entries and removes none. 10 is the last
    // count with equal columns and 11 the first with a narrower reason column.
    for (const Case c : {Case{3, 0}, Case{10, 0}, Case{11, 248}, Case{40, 248}}) {
        SCOPED_TRACE(c.rows);
        while (h1->ids().size() < c.rows) h1->addEntry({{u"LastName", u"Extra"}, {u"FirstName", u"Ed"}});
        LocalEntryList list;
        // Filled straight from the provider, with no transfer run before it.
        list.Create(right().currentProvider().get());
        dlgTransferStatusEx form;
        form.FillWithContacts(list);
        ASSERT_EQ(form.listContacts->topLevelItemCount(), static_cast<int>(c.rows));
        EXPECT_EQ(form.listContacts->topLevelItem(0)->text(0), " Mo Miller");
        EXPECT_EQ(form.listContacts->topLevelItem(0)->text(1), translate("kInvalidTelephoneNumber"));
        // A twip is 1/1440 inch, so at 96 dpi one pixel is 15 twips. Column widths are whole
        // pixels, hence this tolerance.
        const double onePixel = 1440.0 / form.logicalDpiX();
        // For example, a list 400 pixels wide at 96 dpi is 6000 twips, which gives 6000 / 2 - 32 =
        // 2968 for the name column.
        const double half = 1440.0 / form.logicalDpiX() * form.listContacts->width() / 2 - 32;
        EXPECT_NEAR(form.columnWidthTwips(0), half, onePixel);
        // At 96 dpi the 248 twips are about 16.5 pixels, well beyond the tolerance, so equal
        // columns would fail the longer cases.
        EXPECT_NEAR(form.columnWidthTwips(0) - form.columnWidthTwips(1), c.narrower, onePixel);
    }
}

}  // namespace
}  // namespace pellion::lists
