// The directory page with pane logics of the tests' own: paste after copy
// and cut, the preview mode and its setting, the loading of both device
// lists, and the preview following the selection of a pane's list.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include "control/DVLogic.h"
#include "control/PellionParts.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "FakePane.h"
#include "QtTestApp.h"
#include "control/SharedModules.h"
#include "common/Globals.h"
#include "platform/modal.h"
#include "platform/registry.h"

namespace pellion {
namespace {

using test::FakePane;
using test::Log;

// Drives a DirectoryView whose two panes carry fake logics, which write their calls into one
// shared log as "Left:..." or "Right:...". A test sets the clipboard fields or the outcome a fake
// pane is to give, calls a DVLogic method, and compares the log and the state left behind. SetUp
// loads the page before the logic is used, and the log is cleared after preparations so that the
// calls under test stand alone. PaneSelection adds a shown page and a filled left list, for real
// mouse, key and focus events.
class Page : public testing::Test {
protected:
    void SetUp() override {
        page_.resize(800, 500);
        page_.load();
        // The preview tests read and write their setting under this same folder name.
        logic().setregfoldernameforplugin("Pellion");
        log_->clear();
    }
    // The page's parts: fake panes, the loader a test gives (else the page's
    // own loading dialog), and a wizard that opens nothing.
    DirectoryPageParts parts() {
        DirectoryPageParts parts;
        parts.paneLogic = [this](DirectoryView& page, DirectoryListView& pane) {
            // The page takes ownership of the logic; the fixture keeps a plain pointer to steer it
            // and read its counters, valid as long as the page holds it.
            auto logic = std::make_unique<FakePane>(page, pane, log_);
            (pane.objectName() == "DLVLeft" ? left_ : right_) = logic.get();
            return logic;
        };
        parts.deviceListsLoader = [this](DVLogic& page) {
            // loader_ is looked at when a loader is wanted, not when the page is built, so a test
            // can put in its own loader later and take it out again.
            return loader_ ? loader_(page) : deviceListsLoadingDialog()(page);
        };
        parts.distributorWizard = [](QWidget*, const DistributorWizardArguments&) {};
        return parts;
    }

    DVLogic& logic() { return *page_.mLogic; }
    bool logged(const std::string& call) const { return std::find(log_->begin(), log_->end(), call) != log_->end(); }
    // Writes the clipboard fields directly, with the right pane as the source, so no pane call
    // gets into the log. Each call makes a new source provider, so settings such as failRemoving
    // must be made after it.
    void putOnClipboard(ClipOperation operation, std::vector<LONG> ids) {
        source_ = platform::makeObject<test::SourceProvider>(log_);
        logic().ClipOp = operation;
        logic().ClipSourceProvider = platform::ComPtr<dirvex::IABProvider>(source_.get());
        logic().ClipSourceProviderType = u"DeviceWLAN";
        logic().ClipSourceDLV = page_.DLVRight;
        logic().ClipSourceEntriesIds = std::move(ids);
        logic().ClipNotEmpty = true;
    }
    // A paste goes to the pane that last had the focus: the left one here.
    void focusLeft() {
        logic().paneGotFocus(*page_.DLVLeft);
        // Drops whatever the change of focus logged, so a test can compare the whole log with the
        // calls of the paste.
        log_->clear();
    }

    // Declared before page_, as is loader_, so both are still alive when the page and its panes
    // are destroyed.
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    DeviceListsLoaderFactory loader_;
    DirectoryView page_{parts()};
    // These two are set to null after page_ has been constructed. What the factory in parts()
    // stores in them lasts because it is called later, while the page loads.
    FakePane* left_ = nullptr;
    FakePane* right_ = nullptr;
    platform::ComPtr<test::SourceProvider> source_;
};

TEST_F(Page, PasteBeforeAnyPaneHadTheFocusDoesNothing) {
    putOnClipboard(ClipOperation::Cut, {1, 2});
    // focusLeft() was not called, so there is no target pane, and the cut entries must stay
    // available for a later paste.
    logic().MainMenuPasteAction();
    EXPECT_TRUE(log_->empty());
    EXPECT_TRUE(logic().ClipNotEmpty);
}

TEST_F(Page, PasteAfterCopyLeavesSourceAndClipboardAlone) {
    putOnClipboard(ClipOperation::Copy, {1, 2});
    focusLeft();
    // The outcome the fake pane reports from CopyPasteAction; no entry is really transferred.
    left_->paste = {PasteOutcome::Transfer::Finished, {1, 2}};
    logic().MainMenuPasteAction();
    EXPECT_EQ(*log_, (Log{"Left:CopyPasteAction"}));
    EXPECT_TRUE(logic().ClipNotEmpty);
    EXPECT_EQ(logic().ClipSourceEntriesIds, (std::vector<LONG>{1, 2}));
}

TEST_F(Page, CutAndPasteRemovesOnlyWhatReachedTheTarget) {
    struct Row {
        const char* name;
        PasteOutcome outcome;
        Log calls;
        std::vector<LONG> kept;
    };
    using T = PasteOutcome::Transfer;
    // Only a finished transfer removes anything: the failed row reports entry 1 as arrived and
    // still keeps all three. What remains is the clipboard less the arrived entries, so {1, 2, 3}
    // with {1, 3} arrived keeps {2}. The first row gives the arrivals as 3, 1, 2 to show that
    // removal does not follow their order. One upload of the source and one reload of its pane
    // follow the removals.
    const std::vector<Row> rows = {
        {"every entry arrived",
         {T::Finished, {3, 1, 2}},
         {"Left:CopyPasteAction", "Source:Remove 1", "Source:Remove 2", "Source:Remove 3", "Source:Upload.Start 1",
          "Right:LoadABFolder"},
         {}},
        {"some entries arrived",
         {T::Finished, {1, 3}},
         {"Left:CopyPasteAction", "Source:Remove 1", "Source:Remove 3", "Source:Upload.Start 1", "Right:LoadABFolder"},
         {2}},
        {"the target's upload failed", {T::Failed, {1}}, {"Left:CopyPasteAction"}, {1, 2, 3}},
        {"the transfer did not run", {T::NotRun, {}}, {"Left:CopyPasteAction"}, {1, 2, 3}},
        {"finished, nothing arrived", {T::Finished, {}}, {"Left:CopyPasteAction"}, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        // Each row needs a full clipboard again, since a successful cut and paste takes entries
        // off it.
        putOnClipboard(ClipOperation::Cut, {1, 2, 3});
        focusLeft();
        left_->paste = row.outcome;
        logic().MainMenuPasteAction();
        EXPECT_EQ(*log_, row.calls) << row.name;
        EXPECT_EQ(logic().ClipSourceEntriesIds, row.kept) << row.name;
        // The flag must agree with the list: a clipboard emptied by the paste may not offer
        // another one.
        EXPECT_EQ(logic().ClipNotEmpty, !row.kept.empty()) << row.name;
    }
}

TEST_F(Page, ARemovalThatFailsKeepsTheRestOnTheClipboard) {
    // Answers the error report, which would otherwise wait for a user.
    platform::ModalCapture reports([](QDialog&) { return 1; });
    putOnClipboard(ClipOperation::Cut, {1, 2, 3});
    source_->failRemoving = {2};
    focusLeft();
    left_->paste = {PasteOutcome::Transfer::Finished, {1, 2, 3}};
    logic().MainMenuPasteAction();
    // Entry 1 is gone from the source. The failure at 2 ends the loop, so 3 is not tried and
    // neither the upload nor the reload takes place.
    EXPECT_EQ(*log_, (Log{"Left:CopyPasteAction", "Source:Remove 1"}));
    // Entry 1 has left the clipboard because it was removed; the failed entry and the untried one
    // stay for another attempt.
    EXPECT_EQ(logic().ClipSourceEntriesIds, (std::vector<LONG>{2, 3}));
    EXPECT_TRUE(logic().ClipNotEmpty);
    EXPECT_EQ(reports.seen().size(), 1u) << "the failure is reported";
}

TEST_F(Page, ARefusedRemovalIsReportedWithTheCodeTheServerGave) {
    QStringList descriptions;
    platform::ModalCapture reports([&](QDialog& dialog) {
        // A report without this label adds nothing, which the size check below then catches.
        if (auto* label = dialog.findChild<QLabel*>("lblDesc")) descriptions << label->text();
        return 1;
    });
    putOnClipboard(ClipOperation::Cut, {1, 2});
    source_->failRemoving = {2};
    source_->removalRefused = E_ACCESSDENIED;
    focusLeft();
    left_->paste = {PasteOutcome::Transfer::Finished, {1, 2}};
    logic().MainMenuPasteAction();
    // Has to stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(descriptions.size(), 1) << "the failure is reported";
    // 80070005 is E_ACCESSDENIED in hexadecimal: the server's own code must reach the user, not a
    // general one.
    EXPECT_TRUE(descriptions[0].contains("80070005")) << descriptions[0].toStdString();
}

TEST_F(Page, PreviewStateSettingAfterBothListsLoaded) {
    struct Row {
        const char* stored;  // null: no setting
        bool before;
        bool after;
    };
    // An absent setting and an empty one differ: with the preview on before, the first turns it
    // off and the second leaves it on. The unknown word "Maybe" leaves the state alone as well.
    const std::vector<Row> rows = {
        {nullptr, true, false}, {"On", false, true}, {"Off", true, false}, {"on", true, true},
        {"Maybe", false, false}, {"", true, true},
    };
    for (const Row& row : rows) {
        // Written for the absent case too, so that the registry key exists when it is opened below
        // to delete the value.
        saveUserSetting("Pellion", "PreviewState", row.stored ? row.stored : "");
        if (!row.stored) {
            HKEY key = nullptr;
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Pellion", 0, KEY_WRITE, &key);
            RegDeleteValueA(key, "PreviewState");
            RegCloseKey(key);
        }
        logic().mblnPreviewEnabled = row.before;
        logic().InitDeviceLists(nullptr, nullptr);
        EXPECT_EQ(logic().mblnPreviewEnabled, row.after) << (row.stored ? row.stored : "(none)");
    }
}

TEST_F(Page, SwitchingThePreviewSavesTheChoice) {
    logic().SwitchPreviewsMode();
    EXPECT_TRUE(logic().mblnPreviewEnabled);
    // The default "?" is neither choice, so a value that was never saved cannot pass as one.
    EXPECT_EQ(userSetting("Pellion", "PreviewState", "?"), "On");
    EXPECT_TRUE(logged("Left:RefreshPreviewForSelEntry"));
    EXPECT_TRUE(logged("Right:RefreshPreviewForSelEntry"));
    logic().SwitchPreviewsMode();
    EXPECT_FALSE(logic().mblnPreviewEnabled);
    EXPECT_EQ(userSetting("Pellion", "PreviewState", "?"), "Off");
}

TEST_F(Page, LoadingLoadsLeftThenRightAndAlwaysEnds) {
    logic().InitDeviceLists(nullptr, nullptr);
    // Loading logs other calls as well; the order of the two fills is what counts here.
    Log fills;
    for (const auto& call : *log_)
        if (call.find("FillDirListView") != std::string::npos) fills.push_back(call);
    EXPECT_EQ(fills, (Log{"Left:FillDirListView Left", "Right:FillDirListView Right"}));
    EXPECT_TRUE(logic().bHasBothPCAndDevice);

    using Fill = FakePane::Fill;
    platform::ModalCapture reports([](QDialog&) { return 1; });
    // Three ways for the left pane not to finish: an exception, a cancel, and returning without
    // any word to the loader. The last would leave a loader that waits for a callback hanging.
    for (Fill failing : {Fill::Throw, Fill::Cancel, Fill::Silent}) {
        left_->fill = failing;
        log_->clear();
        logic().InitDeviceLists(nullptr, nullptr);
        // A flag left set here would keep the next showing of the page from loading.
        EXPECT_FALSE(logic().isLoadingDeviceLists()) << static_cast<int>(failing);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor is popped";
        EXPECT_EQ(views::busyCursorDepth(), 0);
        EXPECT_FALSE(logged("Right:FillDirListView Right")) << "the right pane waits for the left";
        // Not stuck: the next showing of the page loads again.
        left_->fill = Fill::Finish;
        log_->clear();
        logic().InitDeviceLists(nullptr, nullptr);
        EXPECT_TRUE(logged("Right:FillDirListView Right")) << static_cast<int>(failing);
        left_->fill = failing;
    }
}

TEST_F(Page, LeavingThePageWhileListsLoadSavesNoColumnOrders) {
    // Leaving with no load running is the ordinary case, for contrast: both column orders are
    // saved, and of the two providers the right pane's is closed.
    logic().Deactivate();
    EXPECT_TRUE(logged("Left:savecolumnsorder Left"));
    EXPECT_TRUE(logged("Right:savecolumnsorder Right"));
    EXPECT_TRUE(logged("Right:CloseCurrentProvider"));
    EXPECT_FALSE(logged("Left:CloseCurrentProvider"));

    log_->clear();
    bool deactivated = false;
    // Leave from inside the load, as an event handled during the modal load would.
    loader_ = [&](DVLogic& page) {
        // Leaves the page from within run(), while the logic still counts as loading, and then
        // reports a cancelled load.
        struct Leaving final : DeviceListsLoader {
            DVLogic& page;
            bool& done;
            Leaving(DVLogic& p, bool& d) : page(p), done(d) {}
            DeviceListsLoad run(DirectoryListView&, DirectoryListView&) override {
                page.Deactivate();
                done = true;
                return DeviceListsLoad::Cancelled;
            }
            void FillDirListViewFinished(DirectoryListView&) override {}
            void FillDirListViewCanceled() override {}
        };
        return std::make_unique<Leaving>(page, deactivated);
    };
    // The columns may not be fully set up during a load, so saving them now could overwrite the
    // user's stored order.
    logic().InitDeviceLists(nullptr, nullptr);
    // The loader refers to the local flag, so it must not stay in the fixture after the test body
    // ends.
    loader_ = nullptr;
    EXPECT_TRUE(deactivated);
    EXPECT_FALSE(logged("Left:savecolumnsorder Left"));
    EXPECT_FALSE(logged("Right:savecolumnsorder Right"));
}

TEST_F(Page, PanesSplitThePageInHalves) {
    const PaneHalves halves = paneHalves(12000);
    EXPECT_DOUBLE_EQ(halves.width, 6000);
    EXPECT_DOUBLE_EQ(halves.rightLeft, 6000);
    // SetUp made the page 800 by 500, so each pane gets 400 of the width and the full height.
    page_.ResizeSelf();
    EXPECT_EQ(page_.DLVLeft->geometry(), QRect(0, 0, 400, 500));
    EXPECT_EQ(page_.DLVRight->geometry(), QRect(400, 0, 400, 500));
}

// --- the pane's list and its preview ------------------------------------------

class PaneSelection : public Page {
protected:
    void SetUp() override {
        Page::SetUp();
        // The page must be visible for the simulated mouse, key and focus events to reach its
        // lists.
        page_.show();
        QTreeWidget& list = *page_.DLVLeft->lvListView;
        page_.DLVLeft->AddListColumn("Last name", 1500);
        page_.DLVLeft->AddListColumn("First name", 1500);
        for (const char* name : {"Ames", "Baker", "Cole", "Dunn"}) {
            // The list given as parent owns the item and deletes it.
            auto* item = new QTreeWidgetItem(&list, {name, "Jo"});
            item->setData(0, Qt::UserRole, QString("entrykey") + name);
        }
        // Filling the list may already have caused refreshes; the tests count from here.
        left_->refreshes = 0;
    }
    QTreeWidget& list() { return *page_.DLVLeft->lvListView; }
    void click(int row) {
        QTreeWidgetItem* item = list().topLevelItem(row);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list widget itself.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().visualItemRect(item).center());
    }
};

TEST_F(PaneSelection, ThePreviewFollowsMouseAndKeyboardOncePerChange) {
    click(1);
    EXPECT_EQ(left_->refreshes, 1);
    click(1);
    EXPECT_EQ(left_->refreshes, 1) << "the same row again changes nothing";
    // Moves from row 1 to row 2, a plain change of selection by keyboard.
    QTest::keyClick(list().viewport(), Qt::Key_Down);
    EXPECT_EQ(left_->refreshes, 2);
    // Extends the selection to row 3. It counts as one change, although the current row and the
    // selection both change.
    QTest::keyClick(list().viewport(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(left_->refreshes, 3);
    // Gives painting and queued events several chances to cause a refresh that nobody asked for.
    for (int i = 0; i < 3; ++i) {
        list().viewport()->repaint();
        list().update();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(left_->refreshes, 3) << "repaints do not refresh the preview";
    EXPECT_EQ(right_->refreshes, 0);
    test::saveScreenshot(page_, "directory-page-selection");
}

TEST_F(PaneSelection, ARefreshThatChangesTheSelectionIsNotReentered) {
    // A failing refresh shows a dialog that processes events; a selection
    // change arriving then must not start a refresh inside the refresh.
    left_->onRefresh = [this] {
        // Row 3 differs from the clicked row 0, so this is a real selection change inside the
        // running refresh.
        list().setCurrentItem(list().topLevelItem(3));
        QCoreApplication::processEvents();
    };
    click(0);
    EXPECT_EQ(left_->refreshes, 1);
    left_->onRefresh = {};
    // Row 2 is not the current row, so a refresh is due; a guard still held would leave the count
    // at 1.
    click(2);
    EXPECT_EQ(left_->refreshes, 2) << "the guard is released afterwards";
}

TEST_F(PaneSelection, RefreshThatThrowsLeavesThePaneUsable) {
    platform::ModalCapture reports([](QDialog&) { return 1; });
    left_->onRefresh = [] { throw std::runtime_error("preview failed"); };
    EXPECT_NO_THROW(click(0)) << "no exception leaves a Qt slot";
    EXPECT_EQ(reports.seen().size(), 1u) << "the failure is reported once";
    left_->onRefresh = {};
    click(1);
    // The refresh that threw is counted too, so the second click makes 2: the guard was released
    // in spite of the exception.
    EXPECT_EQ(left_->refreshes, 2);
}

TEST_F(PaneSelection, FocusGoesToThePaneThatGotIt) {
    page_.DLVRight->lvListView->setFocus();
    // Lets pending focus events arrive before the logic is asked for its pane.
    QCoreApplication::processEvents();
    EXPECT_EQ(logic().focusedPane(), page_.DLVRight);
    logic().DeleteSelection();
    EXPECT_TRUE(logged("Right:DeleteSelection"));
    logic().Undelete();
    EXPECT_TRUE(logged("Right:Undelete"));
    list().setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(logic().focusedPane(), page_.DLVLeft);
    // The log already holds a "Right:Undelete" from above, which would hide a call sent to the
    // wrong pane.
    log_->clear();
    logic().Undelete();
    EXPECT_EQ(*log_, (Log{"Right:Undelete"})) << "undelete always acts on the handset pane";
}

}  // namespace
}  // namespace pellion
