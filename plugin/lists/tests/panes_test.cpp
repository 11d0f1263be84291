// Both panes of the directory page with the pane logic, offscreen, against
// the fake address-book server: device lists and the last used devices,
// handsets that close or keep searching, the entry list, its sorting and
// stored settings, selection and preview, drag and drop, the clipboard,
// delete and undelete.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/EntryPreview.h"
#include "QtTestApp.h"
#include "control/SharedModules.h"
#include "fakedirvex/FakeDirvex.h"
#include "lists/DLVLogic.h"
#include "lists/UploadProgressDialog.h"
#include "PaneTestParts.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/registry.h"
#include "testsupport/BoundedWait.h"

namespace pellion::lists {
namespace {

using fakedirvex::FakeDirvex;
using fakedirvex::ProviderModel;
using fakedirvex::Values;
using platform::ComPtr;

QString q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Counts the errors reported while it lives and answers each error dialog;
// a transfer runs its own loop.
class Reports {
public:
    // A test that creates a Reports has two modal captures alive, this one and the fixture's
    // transfers. Both are given the same handler, so a long operation runs its real loop in either
    // case.
    Reports() : dialogs_(test::runLongOperations) {}
    // rfind with position 0 can match only at the start of a piece, so debug output that merely
    // mentions the prefix further on is not counted. The count begins when the object is
    // constructed: create it before the action whose errors matter, and after any setup that
    // should stay out of the count.
    int count() const {
        const auto pieces = debug_.pieces();
        return static_cast<int>(std::count_if(pieces.begin(), pieces.end(), [](const std::string& p) {
            return p.rfind("Pellion.ocx ERROR:", 0) == 0;
        }));
    }
    // Every modal shown meanwhile: its title and, for a message box, its text.
    std::vector<platform::ModalSeen> seen() const { return dialogs_.seen(); }
    // Streamed into a failing expectation to show which errors were counted. It uses the same
    // prefix as count() and must keep doing so, or the text and the number would disagree; without
    // errors it is empty.
    std::string all() const {
        std::string text;
        for (const auto& piece : debug_.pieces())
            if (piece.rfind("Pellion.ocx ERROR:", 0) == 0) text += piece + "\n";
        return text;
    }

private:
    platform::DebugCapture debug_;
    platform::ModalCapture dialogs_;
};

// The fixture offers one PC store with three entries, a first handset with three and a second with
// none. SetUp loads the page but leaves the panes unfilled: each test calls open() itself, so that
// it can first store settings, set a provider's state or make a device family fail.
class Panes : public testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // This family is known to the server but gets no provider here. open() asks for it next to
        // DeviceOutlook, which lets a test make just this family fail.
        fake.addDeviceType(u"DeviceWAB");
        outlook = &fake.addProvider(u"DeviceOutlook", u"Contacts", u"ol-1", fakedirvex::pcSchema());
        // Neither the order of adding nor the letter case matches the expected display. Comparing
        // by character code would give Adams, Young, berg, because capitals come before small
        // letters; the panes must show Adams, berg, Young.
        outlook->addEntry({{u"Last Name", u"Young"}, {u"First Name", u"Ann"}});
        outlook->addEntry({{u"Last Name", u"berg"}, {u"First Name", u"Bo"}});
        outlook->addEntry({{u"Last Name", u"Adams"}, {u"First Name", u"Cy"}});
        h1 = &fake.addProvider(u"DeviceWLAN", u"Handset 1", u"hs-1", fakedirvex::handsetSchema());
        h2 = &fake.addProvider(u"DeviceWLAN", u"Handset 2", u"hs-2", fakedirvex::handsetSchema());
        // The three entries cover the three cases of the flag: "0" for Miller, "1" for Jones and
        // no value at all for Kent. Only Jones may be marked and counted.
        h1->addEntry({{u"LastName", u"Miller"}, {u"FirstName", u"Mo"}, {u"ArchiveFlag", u"0"}});
        h1->addEntry({{u"LastName", u"Jones"}, {u"FirstName", u"Jo"}, {u"ArchiveFlag", u"1"}});
        h1->addEntry({{u"LastName", u"Kent"}, {u"FirstName", u"Kim"}});
        page = std::make_unique<DirectoryView>(test::pageParts(test::paneTestParts(test::pluginDialogs())));
        page->resize(900, 600);
        page->load();
        // The same name is the first argument of the tests' userSetting and saveUserSetting calls.
        // It is set before open(), which restores the last used devices and saves them, so a page
        // built anew in a test needs this call again.
        logic().setregfoldernameforplugin("Pellion");
    }
    void TearDown() override {
        // The page goes first, while the fake server it works on is still alive. The pump then
        // delivers events that are still queued, and only after that is COM closed, which balances
        // the CoInitialize of SetUp.
        page.reset();
        fake.pump();
        CoUninitialize();
        // The panes' stored settings go with the test, so that the next one
        // in this process sorts and restores as a first start does.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis");
    }

    DVLogic& logic() { return *page->mLogic; }
    // The result refers into the current page and is looked up on each call. After a test has
    // replaced page, a reference kept from before would be dangling, so call left() and right()
    // anew.
    DLVLogic& left() { return *dynamic_cast<DLVLogic*>(page->DLVLeft->getdlvl()); }
    DLVLogic& right() { return *dynamic_cast<DLVLogic*>(page->DLVRight->getdlvl()); }
    const LocalisationProvider& lp() { return *logic().molocalisationprovider; }

    // Both view logics work on the same fake server and share the page's localisation provider.
    // The first argument of InitDeviceLists feeds the left pane, the second the right one. The
    // call returns with the first load done or given up, so tests can check the panes directly
    // afterwards, and it can be repeated on a rebuilt page.
    void open() {
        auto pc = std::make_shared<PCViewLogic>(fake.server());
        pc->setlocalisationprovider(logic().molocalisationprovider);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        auto wlan = std::make_shared<WLANViewLogic>(fake.server());
        wlan->setlocalisationprovider(logic().molocalisationprovider);
        wlan->addDeviceType(u"DeviceWLAN");
        logic().InitDeviceLists(pc, wlan);
    }
    // Gives the texts from top to bottom as the rows are now sorted. The column number is the
    // logical one and does not change when columns are moved: in the handset pane column 0 is the
    // last name, although column 1 is displayed first.
    static QStringList column(DirectoryListView& pane, int c) {
        QStringList texts;
        for (int i = 0; i < pane.lvListView->topLevelItemCount(); ++i) texts << pane.lvListView->topLevelItem(i)->text(c);
        return texts;
    }
    // Returns the first row with exactly this last name, or null if there is none. Callers use the
    // result at once, so the name must be shown at that moment. Of two namesakes only one can be
    // reached this way; a test with namesakes has to go by the entry identifier.
    static QTreeWidgetItem* row(DirectoryListView& pane, const QString& lastName) {
        const auto found = pane.lvListView->findItems(lastName, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Compares whole journal lines, so "Open Handset 1" does not match a longer line. It counts
    // from the start of the test or from the last clearJournal().
    long count(const std::string& line) const {
        return std::count(fake.journal().begin(), fake.journal().end(), line);
    }

    // A paste or a drop runs the plug-in's transfer dialog in its own loop.
    platform::ModalCapture transfers{test::runLongOperations};
    // Declared before page, so that members destroyed in reverse order take the page down before
    // the server, even where TearDown has not already done so.
    FakeDirvex fake;
    // The three pointers refer to models handed out by fake.addProvider. They are not deleted here
    // and are usable as long as fake lives.
    ProviderModel* outlook = nullptr;
    ProviderModel* h1 = nullptr;
    ProviderModel* h2 = nullptr;
    std::unique_ptr<DirectoryView> page;
};

TEST_F(Panes, LoadingShowsTheFirstDevicesSortedWithHeaderCountsAndAFlags) {
    Reports reports;
    open();
    EXPECT_EQ(reports.count(), 0) << reports.all();
    EXPECT_TRUE(left().IsDeviceOk());
    EXPECT_TRUE(right().IsDeviceOk());
    EXPECT_EQ(page->DLVRight->cbCombo->count(), 2);
    EXPECT_EQ(page->DLVRight->cbCombo->currentIndex(), 0);
    // Sorted by last name without regard to letter case.
    EXPECT_EQ(column(*page->DLVLeft, 0), (QStringList{"Adams", "berg", "Young"}));
    EXPECT_EQ(column(*page->DLVRight, 0), (QStringList{"Jones", "Kent", "Miller"}));
    EXPECT_EQ(column(*page->DLVRight, 1), (QStringList{"!", "", ""}));
    QTreeWidget& list = *page->DLVRight->lvListView;
    // The last-name header carries the number of rows, 3, and the flag header the number of
    // flagged entries, 1 for Jones. The first-name header of the left pane has no count.
    EXPECT_EQ(list.headerItem()->text(0), q(lp().mstrLastNameTagCaption) + " (3)");
    EXPECT_EQ(list.headerItem()->text(1), q(lp().mstrAFlag) + " (1)");
    EXPECT_EQ(page->DLVLeft->lvListView->headerItem()->text(0), q(lp().mstrLastNameTagCaption) + " (3)");
    EXPECT_EQ(page->DLVLeft->lvListView->headerItem()->text(1), q(lp().mstrFirstNameTagCaption));
    // The handset pane shows the A-flag column first.
    EXPECT_EQ(list.header()->logicalIndex(0), 1);
    // Both panes' devices were saved as the last used ones.
    EXPECT_EQ(userSetting("Pellion", "LastUsedRightDir", ""), "hs-1");
    EXPECT_EQ(userSetting("Pellion", "LastUsedLeftDir", ""), "ol-1");
    test::saveScreenshot(*page, "panes_loaded");
}

TEST_F(Panes, AStoreFamilyTheServerDoesNotKnowLeavesThatPaneEmptyAndTheOtherLoads) {
    // One failing family is enough to empty the whole PC pane: DeviceOutlook still has its three
    // entries, yet none is shown. The failure is reported once and must not stop the handset pane.
    fake.failingTypes.insert(u"DeviceWAB");
    Reports reports;
    open();
    EXPECT_EQ(reports.count(), 1) << reports.all();
    EXPECT_FALSE(left().IsDeviceOk());
    // The failure leaves the load before its normal end. This flag and the one for loading the
    // device lists must be down again all the same, or the page would go on looking busy.
    EXPECT_FALSE(left().bInsideSearch);
    EXPECT_EQ(page->DLVLeft->lblNotLoaded->text(), q(lp().mstrNoPCDevices));
    EXPECT_TRUE(right().IsDeviceOk());
    EXPECT_EQ(column(*page->DLVRight, 0), (QStringList{"Jones", "Kent", "Miller"}));
    EXPECT_FALSE(logic().isLoadingDeviceLists());
}

TEST_F(Panes, TheLastUsedDeviceIsRestoredPerPane) {
    saveUserSetting("Pellion", "LastUsedRightDir", "hs-2");
    saveUserSetting("Pellion", "LastUsedLeftDir", "ol-1");
    open();
    EXPECT_EQ(page->DLVRight->cbCombo->currentIndex(), 1);
    // The pane logic counts devices from 1 and the combo box from 0, so the second handset is 2
    // here and 1 there.
    EXPECT_EQ(right().mLogic->getCurrentDevIdx(), 2);
    // The restored handset must be opened directly. Opening the first one on the way would show
    // here as a count of 1.
    EXPECT_EQ(count("Open Handset 1"), 0);
    EXPECT_EQ(count("Open Handset 2"), 1);
    EXPECT_EQ(page->DLVLeft->cbCombo->currentIndex(), 0);
    // An unknown device: the first one, and both panes saved again.
    page.reset();
    page = std::make_unique<DirectoryView>(test::pageParts(test::paneTestParts(test::pluginDialogs())));
    page->load();
    logic().setregfoldernameforplugin("Pellion");
    // No provider has this identifier. The pane falls back to the first handset, and the load then
    // overwrites "gone" with hs-1.
    saveUserSetting("Pellion", "LastUsedRightDir", "gone");
    open();
    EXPECT_EQ(page->DLVRight->cbCombo->currentIndex(), 0);
    EXPECT_EQ(userSetting("Pellion", "LastUsedRightDir", ""), "hs-1");
}

TEST_F(Panes, ARestoredHandsetThatKeepsSearchingIsWaitedForWhileTheWindowLives) {
    saveUserSetting("Pellion", "LastUsedRightDir", "hs-2");
    // The state has to be set before open(), which runs the whole first load before it returns.
    // Only a timer or event dispatched inside that call can still change it.
    h2->state = ProviderSearching;
    // The first load waits for a handset that is found meanwhile: the wait
    // dispatches, so the timer that finds it runs.
    QTimer::singleShot(100, [&] { h2->state = ProviderClosed; });
    open();
    EXPECT_EQ(page->DLVRight->cbCombo->currentIndex(), 1);
    EXPECT_TRUE(right().IsDeviceOk());
}

TEST_F(Panes, ARestoredHandsetThatNeverLeavesSearchingIsGivenUp) {
    saveUserSetting("Pellion", "LastUsedRightDir", "hs-2");
    h2->state = ProviderSearching;
    // The limit is shortened for this pane before the load starts, so that giving up takes 200
    // milliseconds. The pane logic already exists here, because SetUp has loaded the page.
    right().searchWaitLimit = std::chrono::milliseconds(200);
    {
        // The watch has a scope of its own, so it covers the load alone and ends as soon as open()
        // returns.
        testsupport::StuckWatch watch("the page's first load never gave up the handset that stays searching");
        open();
    }
    EXPECT_EQ(page->DLVRight->cbCombo->currentIndex(), 0);
    EXPECT_EQ(right().mLogic->getCurrentDevIdx(), 1);
    EXPECT_TRUE(right().IsDeviceOk());
}

TEST_F(Panes, OnlyTheShownHandsetIsReopenedAndOnlyOnce) {
    open();
    ASSERT_EQ(count("Open Handset 1"), 1);
    // The load has already written "Open Handset 1" once. With the journal cleared, the counts
    // below concern the state changes only.
    fake.clearJournal();
    // Another handset closing leaves it closed.
    h2->state = ProviderClosed;
    fake.postDevicesListChanged(u"DeviceWLAN", DeviceStateChanged, h2->id());
    fake.pump();
    EXPECT_EQ(count("Open Handset 2"), 0);
    // The shown one closes; a second "closed" arrives while it is reopened.
    h1->state = ProviderClosed;
    int opens = 0;
    // The action runs inside the fake's open call, so the second event reaches the pane while its
    // first reopening is still under way. A pane without protection against this would open the
    // handset again from within. The counter then keeps the action from posting once more, so that
    // such an error ends in a wrong count and not in endless recursion.
    h1->open.action = [&] {
        // While the open runs, the handset still reads "closed" and the
        // event arrives again.
        if (++opens > 1) return;
        fake.postDevicesListChanged(u"DeviceWLAN", DeviceStateChanged, h1->id());
        fake.pump();
    };
    fake.postDevicesListChanged(u"DeviceWLAN", DeviceStateChanged, h1->id());
    fake.pump();
    EXPECT_EQ(count("Open Handset 1"), 1);
    EXPECT_EQ(count("Download Handset 1"), 1);
    EXPECT_TRUE(right().IsDeviceOk());
    // After the page closed it, a handset is not reopened.
    fake.clearJournal();
    h1->open.action = nullptr;
    // This time the page itself gives the handset up. The event that follows is the same as the
    // one that caused a reopening above, so the pane must tell the two cases apart by what it did,
    // not by the event.
    right().CloseCurrentProvider();
    fake.postDevicesListChanged(u"DeviceWLAN", DeviceStateChanged, h1->id());
    fake.pump();
    EXPECT_EQ(count("Open Handset 1"), 0);
}

TEST_F(Panes, DamagedColumnAndSortSettingsFallBackWithoutAnError) {
    // Each value is damaged in its own way: the order names column 1 twice and column 2 not at
    // all, the key lies beyond the three columns, the direction is no number and the last one is
    // neither true nor false. The left order is well formed but names three columns for a list of
    // two.
    saveUserSetting("Pellion", "RightColumnsOrder", "1,1,0");
    saveUserSetting("Pellion", "RightSortKey", "12");
    saveUserSetting("Pellion", "RightSortOrder", "x");
    saveUserSetting("Pellion", "RightSorted", "maybe");
    saveUserSetting("Pellion", "LeftColumnsOrder", "1,0,2");
    Reports reports;
    open();
    EXPECT_EQ(reports.count(), 0) << reports.all();
    QHeaderView& header = *page->DLVRight->lvListView->header();
    EXPECT_EQ(header.logicalIndex(0), 1) << "the handset default order";
    EXPECT_EQ(right().sortSettings(), (SortSettings{true, 2, SortDirection::Ascending}));
    EXPECT_EQ(page->DLVLeft->lvListView->header()->logicalIndex(0), 0) << "natural order";
    // A good order is applied, and saved back as it stands.
    saveUserSetting("Pellion", "LeftColumnsOrder", "1,0");
    // InitColumns reads the stored order again, so the new setting takes effect without another
    // load. "1,0" is valid for the two columns of the left pane.
    left().InitColumns(PaneSide::Left);
    EXPECT_EQ(page->DLVLeft->lvListView->header()->logicalIndex(0), 1);
    right().savecolumnsorder(PaneSide::Right);
    // The saved text lists logical columns in the order they are displayed: "1,0,2" puts column 1
    // first, which is the default the handset pane fell back to.
    EXPECT_EQ(userSetting("Pellion", "RightColumnsOrder", ""), "1,0,2");
}

TEST_F(Panes, HeaderClicksSortAndAreSaved) {
    open();
    page->show();
    // The clicks go to positions computed from the header's layout, so the window has to be shown
    // and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QHeaderView& header = *page->DLVLeft->lvListView->header();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, QPoint(header.sectionViewportPosition(0) + 5, 5));
    // The list was already sorted ascending by this column, so the first click reverses it, and
    // the saved direction is "1".
    EXPECT_EQ(column(*page->DLVLeft, 0), (QStringList{"Young", "berg", "Adams"}));
    EXPECT_EQ(userSetting("Pellion", "LeftSortOrder", ""), "1");
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, QPoint(header.sectionViewportPosition(1) + 5, 5));
    // The click on the other column changes the key, and the result is again descending: Cy, Bo,
    // Ann.
    EXPECT_EQ(column(*page->DLVLeft, 1), (QStringList{"Cy", "Bo", "Ann"}));
    EXPECT_EQ(userSetting("Pellion", "LeftSortKey", ""), "1");
    EXPECT_EQ(userSetting("Pellion", "LeftSorted", ""), "True");
}

TEST_F(Panes, ThePreviewFollowsTheSelection) {
    saveUserSetting("Pellion", "PreviewState", "On");
    open();
    page->show();
    DirectoryListView& pane = *page->DLVRight;
    QTreeWidget& list = *pane.lvListView;
    // The first row is selected after the fill.
    EXPECT_TRUE(pane.entryPreview->isVisibleTo(page.get()));
    // Jones was added second but comes first after sorting. The key therefore follows the entry
    // and not its place in the list.
    EXPECT_EQ(right().GetLastSelectedEntryId(), u"entrykey2");
    // The load has filled the preview already, so the checks below compare with this starting
    // value and not with a fixed number.
    const int fills = right().previewFills();
    list.clearSelection();
    EXPECT_FALSE(pane.entryPreview->isVisibleTo(page.get()));
    EXPECT_EQ(pane.textMultipleItemsSelected->text(), q(lp().mstrNoItemSelected));
    row(pane, "Kent")->setSelected(true);
    EXPECT_EQ(right().previewFills(), fills + 1);
    right().RefreshPreviewForSelEntry();
    EXPECT_EQ(right().previewFills(), fills + 1) << "the same row is not filled again";
    // Selecting a row by code adds it to the selection, so Kent stays selected and the text says
    // 2. The preview is visible for exactly one selected entry; for none or several the text takes
    // its place.
    row(pane, "Miller")->setSelected(true);
    EXPECT_EQ(pane.textMultipleItemsSelected->text(), q(lp().mstrNumberOfSelectedEntries) + " 2");
    EXPECT_FALSE(pane.entryPreview->isVisibleTo(page.get()));
    // Ctrl+Shift+A selects nothing more; Ctrl+A selects every row.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(list.selectedItems().size(), 2);
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.selectedItems().size(), 3);
    EXPECT_EQ(pane.textMultipleItemsSelected->text(), q(lp().mstrNumberOfSelectedEntries) + " 3");
    QApplication::processEvents();
    test::saveScreenshot(*page, "panes_preview_three_selected");
    list.clearSelection();
    row(pane, "Jones")->setSelected(true);
    EXPECT_TRUE(pane.entryPreview->isVisibleTo(page.get()));
    test::saveScreenshot(*page, "panes_preview_one_selected");
}

TEST_F(Panes, PopupEntriesFollowThePaneAndTheClipboard) {
    open();
    page->DLVRight->lvListView->clearSelection();
    // The right pane has just lost its selection, while the left one still has the row that was
    // selected after the fill. The two expected states differ for that reason as well as by pane.
    EXPECT_EQ(right().lvListView_MouseDown(Qt::RightButton), (PopupState{false, true, true, false, true}));
    EXPECT_EQ(left().lvListView_MouseDown(Qt::RightButton), (PopupState{true, false, true, false, false}));
    row(*page->DLVRight, "Kent")->setSelected(true);
    right().MainMenuCopyAction();
    // Entries copied from the handset pane can be pasted on the other side, but not back into the
    // pane they came from.
    EXPECT_EQ(left().lvListView_MouseDown(Qt::RightButton).paste, true);
    EXPECT_EQ(right().lvListView_MouseDown(Qt::RightButton).paste, false);
    EXPECT_TRUE(page->DLVLeft->mnuPaste->isEnabled());
}

TEST_F(Panes, ADropFromThisPlugInCopiesAndForeignTextDoesNothing) {
    open();
    DirectoryListView& source = *page->DLVLeft;
    source.lvListView->clearSelection();
    row(source, "Adams")->setSelected(true);
    row(source, "berg")->setSelected(true);
    std::unique_ptr<QMimeData> data = left().lvListView_OLEStartDrag();
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasText()) << "a drag of entries carries no text";

    // A drag from elsewhere with the old marker text, or a copy of our data
    // from another drag, is refused.
    QMimeData foreign;
    foreign.setText("abc");
    QMimeData stale;
    // This data has the right type but not the contents of the running drag. The type alone must
    // not be enough for a drop to be accepted.
    stale.setData(kEntriesMimeType, "1:2:3");
    EXPECT_FALSE(right().acceptsDrop(foreign));
    EXPECT_FALSE(right().acceptsDrop(stale));
    // The event is sent to the list's viewport, so the refusal is tested along the whole way a
    // real drop takes and not only in acceptsDrop().
    QDropEvent foreignDrop(QPointF(5, 5), Qt::CopyAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(page->DLVRight->lvListView->viewport(), &foreignDrop);
    EXPECT_EQ(h1->ids().size(), 3u);

    // Two of the three PC entries were dragged, so the handset goes from 3 to 5 while the PC store
    // stays at 3.
    const PasteOutcome outcome = right().lvListView_OLEDragDrop(*data);
    EXPECT_EQ(outcome.transfer, PasteOutcome::Transfer::Finished);
    EXPECT_EQ(outcome.arrivedSourceIds.size(), 2u);
    EXPECT_EQ(h1->ids().size(), 5u);
    EXPECT_EQ(column(*page->DLVRight, 0), (QStringList{"Adams", "berg", "Jones", "Kent", "Miller"}));
    EXPECT_EQ(outlook->ids().size(), 3u) << "a drop never removes from its source";
    // The drag source is spent: the same data dropped again does nothing.
    EXPECT_EQ(logic().DragSourceDLV, nullptr);
    EXPECT_EQ(right().lvListView_OLEDragDrop(*data).transfer, PasteOutcome::Transfer::NotRun);
    EXPECT_EQ(h1->ids().size(), 5u);
}

TEST_F(Panes, CutAndPasteMovesOnlyTheEntriesThatArrived) {
    open();
    // Handset entries copied into the PC store.
    page->DLVRight->lvListView->clearSelection();
    row(*page->DLVRight, "Kent")->setSelected(true);
    row(*page->DLVRight, "Jones")->setSelected(true);
    right().MainMenuCutAction();
    EXPECT_EQ(logic().ClipOp, ClipOperation::Cut);
    EXPECT_EQ(logic().ClipSourceProviderType, u"DeviceWLAN");
    // The page's paste goes to the pane that had the focus last. Without this call the target
    // would not be the PC pane.
    logic().paneGotFocus(*page->DLVLeft);
    logic().MainMenuPasteAction();
    // Two entries move: the PC store goes from 3 to 5 and the handset from 3 to 1. The cut itself
    // only notes the entries; they are removed once the paste has brought them over.
    EXPECT_EQ(outlook->ids().size(), 5u);
    EXPECT_EQ(h1->ids().size(), 1u) << "the cut entries left the handset";
    EXPECT_EQ(column(*page->DLVRight, 0), (QStringList{"Miller"}));
    EXPECT_EQ(column(*page->DLVLeft, 0), (QStringList{"Adams", "berg", "Jones", "Kent", "Young"}));
    EXPECT_FALSE(logic().ClipNotEmpty);
}

TEST_F(Panes, ARefusedPasteRemovesNothingFromTheCutSource) {
    open();
    // The paste writes into the PC store, so the refusal is set on the target. The cut source must
    // then stay complete.
    outlook->upload.result = CommandFailed;
    page->DLVRight->lvListView->clearSelection();
    row(*page->DLVRight, "Kent")->setSelected(true);
    right().MainMenuCutAction();
    logic().paneGotFocus(*page->DLVLeft);
    Reports reports;
    logic().MainMenuPasteAction();
    // The transfer tells the user in a message of its own, not as an error of the pane.
    EXPECT_EQ(reports.count(), 0) << reports.all();
    const auto seen = reports.seen();
    // Only a message box has a text here. Counting the entries with a text leaves the transfer's
    // own dialog out and finds the one message to the user.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const platform::ModalSeen& s) { return !s.text.isEmpty(); }),
              1);
    EXPECT_EQ(h1->ids().size(), 3u);
    // The clipboard still holds the cut entries, so the user can paste them again.
    EXPECT_TRUE(logic().ClipNotEmpty);
}

TEST_F(Panes, CopyAndPasteKeepTheClipboard) {
    open();
    page->DLVLeft->lvListView->clearSelection();
    row(*page->DLVLeft, "Young")->setSelected(true);
    left().MainMenuCopyAction();
    logic().paneGotFocus(*page->DLVRight);
    logic().MainMenuPasteAction();
    EXPECT_EQ(h1->ids().size(), 4u);
    EXPECT_EQ(outlook->ids().size(), 3u);
    // Unlike a cut, a copy stays on the clipboard after the paste, and its source keeps all three
    // entries.
    EXPECT_TRUE(logic().ClipNotEmpty);
    EXPECT_EQ(column(*page->DLVRight, 0), (QStringList{"Jones", "Kent", "Miller", "Young"}));
}

TEST_F(Panes, DeleteAndUndelete) {
    open();
    DirectoryListView& pane = *page->DLVRight;
    pane.lvListView->clearSelection();
    row(pane, "Kent")->setSelected(true);
    row(pane, "Jones")->setSelected(true);
    right().DeleteSelection();
    EXPECT_EQ(h1->ids().size(), 1u);
    EXPECT_EQ(column(pane, 0), (QStringList{"Miller"}));
    ASSERT_EQ(logic().UndeleteEntryCollection.size(), 2u);
    // The empty A-flag of Kent stays empty in the copy.
    right().Undelete();
    EXPECT_EQ(h1->ids().size(), 3u);
    EXPECT_EQ(column(pane, 0), (QStringList{"Jones", "Kent", "Miller"}));
    EXPECT_TRUE(logic().UndeleteEntryCollection.empty());
    LONG kent = -1;
    // The restored entry is searched by name, since the test does not count on it getting its old
    // identifier back.
    for (LONG id : h1->ids())
        if (h1->value(id, u"LastName") == u"Kent") kent = id;
    // Kent was added without this value. The comparison with nullopt also tells an absent value
    // from an empty text or a "0" written by the restore.
    EXPECT_EQ(h1->value(kent, u"ArchiveFlag"), std::nullopt);
}

// Delete, undelete and the close of the shown handset run behind their
// modal dialogs: while the device is written, the dialog is the window's
// modal one and shows its translated caption and label.
TEST_F(Panes, DeleteUndeleteAndCloseRunBehindTheirModalDialogs) {
    open();
    DirectoryListView& pane = *page->DLVRight;
    struct Seen {
        QString name, title, label;
        bool paneBlocked = false;
    };
    std::vector<Seen> seen;
    // Called from inside the fake's write and close, the only moments at which the dialog is up.
    // If no dialog is modal then, an empty record is still added, so the order of the records
    // holds and the name check fails.
    auto look = [&](const QString& screenshot) {
        QWidget* modal = QApplication::activeModalWidget();
        Seen one;
        if (modal) {
            one.name = modal->objectName();
            one.title = modal->windowTitle();
            if (auto* label = modal->findChild<QLabel*>("ProgressLabel")) one.label = label->text();
            one.paneBlocked = modal->isModal() && modal != pane.window();
            test::saveScreenshot(*modal, screenshot);
        }
        seen.push_back(one);
    };
    // Delete and undelete both end in an upload of the handset, so one action serves both. The
    // first call finds no record yet and must be the delete.
    h1->upload.action = [&] { look(seen.empty() ? "dialog_delete_selection" : "dialog_undelete_selection"); };
    h1->close.action = [&] { look("dialog_closing_device"); };
    pane.lvListView->clearSelection();
    row(pane, "Kent")->setSelected(true);
    right().DeleteSelection();
    right().Undelete();
    right().CloseCurrentProvider();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "DlgDeleteSelection");
    EXPECT_EQ(seen[1].name, "DlgUndeleteSelection");
    EXPECT_EQ(seen[2].name, "closingprogressdialog");
    for (const Seen& one : seen) {
        EXPECT_TRUE(one.paneBlocked) << one.name.toStdString();
        EXPECT_EQ(one.title, QString::fromStdU16String(logic().molocalisationprovider->GetCaptionFor("Directory_UI_LongOperationCaption")));
    }
    EXPECT_EQ(seen[0].label, QString::fromStdU16String(lp().mstrLongOperation_DeletingEntries));
    EXPECT_EQ(seen[1].label, QString::fromStdU16String(lp().mstrLongOperation_RestoringEntries));
    EXPECT_EQ(seen[2].label, QString::fromStdU16String(lp().mstrLongOperation_ClosingDevice));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Panes, UndeleteReplacesOnlyASameNameEntryThatAppearedSince) {
    // Two people of one name on the handset; one of them and Miller deleted.
    const LONG kimWithMobile =
        h1->addEntry({{u"LastName", u"Kent"}, {u"FirstName", u"Kim"}, {u"NumberMobileInter", u"+49 171 5"}});
    // The PC's Miller has an office number, the handset's has none. After the undelete the number
    // shows which of the two is left.
    outlook->addEntry({{u"Last Name", u"Miller"}, {u"First Name", u"Mo"}, {u"Business Number Intl", u"+49 30 9"}});
    open();
    DirectoryListView& pane = *page->DLVRight;
    pane.lvListView->clearSelection();
    for (int i = 0; i < pane.lvListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = pane.lvListView->topLevelItem(i);
        const auto id = EntryHandleFromEntryListKey(item->data(0, Qt::UserRole + 1).toString().toStdU16String());
        ASSERT_TRUE(id);
        // Selection goes by identifier, because the name alone would match both Kents. Miller and
        // the Kent without a number are selected; Jones and the other Kent stay.
        if ((item->text(0) == "Kent" && *id != kimWithMobile) || item->text(0) == "Miller") item->setSelected(true);
    }
    right().DeleteSelection();
    ASSERT_EQ(column(pane, 0), (QStringList{"Jones", "Kent"}));
    // Meanwhile Miller is pasted in from the PC: a new entry of that name.
    page->DLVLeft->lvListView->clearSelection();
    row(*page->DLVLeft, "Miller")->setSelected(true);
    left().MainMenuCopyAction();
    logic().paneGotFocus(pane);
    logic().MainMenuPasteAction();
    ASSERT_EQ(column(pane, 0), (QStringList{"Jones", "Kent", "Miller"}));

    Reports reports;
    right().Undelete();
    EXPECT_EQ(reports.count(), 0) << reports.all();
    EXPECT_EQ(column(pane, 0), (QStringList{"Jones", "Kent", "Kent", "Miller"}));
    EXPECT_EQ(h1->value(kimWithMobile, u"NumberMobileInter"), u"+49 171 5") << "the Kent who stayed is kept";
    std::vector<std::optional<std::u16string>> millerOffices, kentMobiles;
    for (LONG id : h1->ids()) {
        if (h1->value(id, u"LastName") == u"Miller") millerOffices.push_back(h1->value(id, u"NumberOfficeInter"));
        if (h1->value(id, u"LastName") == u"Kent") kentMobiles.push_back(h1->value(id, u"NumberMobileInter"));
    }
    // Exactly one Miller without an office number is expected. Two elements would mean the pasted
    // one was kept as well, and "+49 30 9" that the deleted one did not come back.
    EXPECT_EQ(millerOffices, (std::vector<std::optional<std::u16string>>{std::nullopt}))
        << "the Miller pasted since is replaced by the one deleted";
    EXPECT_EQ(kentMobiles.size(), 2u);
}

// A write of the handset that does not finish, refused or cancelled by the
// server (the device went away), deletes nothing: the handset is read back
// and nothing stays pending for a later write.
class RefusedDelete : public Panes, public testing::WithParamInterface<ABCommandResult> {};

TEST_P(RefusedDelete, IsReportedAndLeavesNothingPending) {
    open();
    DirectoryListView& pane = *page->DLVRight;
    h1->upload.result = GetParam();
    h1->upload.lastErrorCode = GetParam() == CommandFailed ? 1112 : 1003;
    // The fake's download throws away the changes held in the model, as a handset would answer
    // with its own unchanged entries. This is what brings Kent back into the list.
    h1->download.action = [&] { h1->discardChanges(); };
    pane.lvListView->clearSelection();
    row(pane, "Kent")->setSelected(true);
    Reports reports;
    right().DeleteSelection();
    EXPECT_EQ(reports.count(), 1) << reports.all();
    EXPECT_EQ(column(pane, 0), (QStringList{"Jones", "Kent", "Miller"}));
    EXPECT_TRUE(logic().UndeleteEntryCollection.empty());
    // A later write of the handset does not take the refused removal along.
    h1->upload.result = CommandFinished;
    h1->download.action = nullptr;
    page->DLVLeft->lvListView->clearSelection();
    row(*page->DLVLeft, "Adams")->setSelected(true);
    left().MainMenuCopyAction();
    logic().paneGotFocus(pane);
    logic().MainMenuPasteAction();
    // Three entries plus the pasted Adams make 4. If the refused removal had gone along with this
    // write, only 3 would be left.
    EXPECT_EQ(h1->ids().size(), 4u);
    EXPECT_EQ(column(pane, 0), (QStringList{"Adams", "Jones", "Kent", "Miller"}));
}

INSTANTIATE_TEST_SUITE_P(Panes, RefusedDelete, testing::Values(CommandFailed, CommandCanceled),
                         [](const testing::TestParamInfo<ABCommandResult>& param) {
                             return std::string(param.param == CommandFailed ? "Failed" : "Canceled");
                         });

TEST_F(Panes, ARefusedUndeleteIsReportedLeavesNothingPendingAndCanBeTriedAgain) {
    open();
    DirectoryListView& pane = *page->DLVRight;
    pane.lvListView->clearSelection();
    row(pane, "Kent")->setSelected(true);
    right().DeleteSelection();
    ASSERT_EQ(column(pane, 0), (QStringList{"Jones", "Miller"}));
    ASSERT_EQ(logic().UndeleteEntryCollection.size(), 1u);
    // The handset refuses the write; what it sends back is its own state.
    h1->upload.result = CommandFailed;
    h1->upload.lastErrorCode = 1112;
    h1->download.action = [&] { h1->discardChanges(); };
    // The load and the delete come before this point; clearing the journal makes the download
    // counted below the one caused by the refused undelete.
    fake.clearJournal();
    // This object lives to the end of the test. The count of 1 checked again at the end shows that
    // neither the later paste nor the second undelete reported an error.
    Reports reports;
    right().Undelete();
    EXPECT_EQ(reports.count(), 1) << reports.all();
    EXPECT_EQ(count("Download Handset 1"), 1) << "the handset's own state is read back";
    EXPECT_EQ(column(pane, 0), (QStringList{"Jones", "Miller"}));
    for (LONG id : h1->ids()) EXPECT_FALSE(h1->isNew(id)) << "no restored entry waits for a later write";
    EXPECT_EQ(logic().UndeleteEntryCollection.size(), 1u) << "the entry can still be restored";

    // A later, unrelated write of the handset does not take the refused
    // restore along.
    h1->upload.result = CommandFinished;
    h1->upload.lastErrorCode = 0;
    h1->download.action = nullptr;
    page->DLVLeft->lvListView->clearSelection();
    row(*page->DLVLeft, "Adams")->setSelected(true);
    left().MainMenuCopyAction();
    logic().paneGotFocus(pane);
    logic().MainMenuPasteAction();
    EXPECT_EQ(column(pane, 0), (QStringList{"Adams", "Jones", "Miller"}));
    // Once the handset takes it, the undelete restores the entry.
    right().Undelete();
    EXPECT_EQ(column(pane, 0), (QStringList{"Adams", "Jones", "Kent", "Miller"}));
    EXPECT_TRUE(logic().UndeleteEntryCollection.empty());
    EXPECT_EQ(reports.count(), 1) << reports.all();
}

TEST_F(Panes, AnEntryThatCannotBeKeptForUndeleteIsNotDeleted) {
    open();
    DirectoryListView& pane = *page->DLVRight;
    pane.lvListView->clearSelection();
    row(pane, "Kent")->setSelected(true);
    // The delete must first copy the entry for a later undelete, and that copy needs the schema.
    // With the schema failing there is no copy, so the entry must stay on the handset.
    h1->failing.insert("Schema");
    Reports reports;
    right().DeleteSelection();
    // The test asks only that the failure is reported, not how many messages it takes.
    EXPECT_GE(reports.count(), 1);
    h1->failing.clear();
    EXPECT_EQ(h1->ids().size(), 3u);
    EXPECT_EQ(column(pane, 0), (QStringList{"Jones", "Kent", "Miller"}));
}

}  // namespace
}  // namespace pellion::lists
