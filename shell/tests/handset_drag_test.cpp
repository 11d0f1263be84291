// Kalmora with the real plug-in and servers, the user's address book as the
// PC store and a simulated handset on this process's own loopback network:
// PC entries dragged onto the handset pane reach the handset's phone book,
// and cut back they leave the handset for the PC store.
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>

#include "HostedHandsetFixture.h"
#include "LoopbackNet.h"
#include "MainWindow.h"
#include "MenuArray.h"
#include "handsetsim/HandsetSimulator.h"

using namespace kalmoratest;

namespace {

constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "739164";

const char* const kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\nTEL;TYPE=WORK,VOICE:+49 30 1111\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cruz;Carla;;;\r\nFN:Carla Cruz\r\nTEL;TYPE=CELL:+49 171 2222\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Meyer;Bob;;;\r\nFN:Bob Meyer\r\nTEL;TYPE=HOME,VOICE:030 3333\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Young;Dora;;;\r\nFN:Dora Young\r\nTEL;TYPE=WORK,VOICE:+49 89 4444\r\nEND:VCARD\r\n";

class HandsetDrag : public HostedHandsetTest {
protected:
    void SetUp() override {
        HostedHandsetTest::SetUp();
        if (HasFatalFailure()) return;
        writeAddressBook(kCards);
        auto config = pairedHandset(net.config(1, kMac), kPin, "Desk phone");
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    }
    void TearDown() override {
        HostedHandsetTest::TearDown();
        handset.reset();
    }

    // The handset's phone book: "First Last" per entry, sorted.
    std::vector<std::string> handsetNames() const {
        const auto& columns = handset->config().columns;
        const auto at = [&](const char* name) {
            return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
        };
        std::vector<std::string> names;
        for (const auto& [index, fields] : handset->phoneBook())
            names.push_back(platform::utf16ToUtf8(fields.at(at("FirstName"))) + " " +
                            platform::utf16ToUtf8(fields.at(at("LastName"))));
        std::sort(names.begin(), names.end());
        return names;
    }
    static long occurrences(const std::string& text, const std::string& part) {
        long count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    // The directory page with the address book listed and the paired handset opened.
    void startWithBothStores() {
        startOnPage("Directories");
        QTreeWidget& pc = paneList("DLVLeft");
        QTreeWidget& phone = paneList("DLVRight");
        ASSERT_TRUE(pumpUntil([&] { return pc.topLevelItemCount() == 4; })) << "the address book is listed";
        auto* handsets = find<QComboBox>("cbCombo", "DLVRight");
        ASSERT_NE(handsets, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return handsets->currentText() == "Desk phone" && phone.isVisibleTo(&window()); }))
            << "the paired handset is found and opened";
        // The handset was opened in a dialog of the plug-in's.
        reactivate();
    }
    // The host's Edit menu opened with the mouse, as a user opens it: a click
    // on its title in the menu bar. Null when no menu opened.
    QMenu* openEditMenu() {
        QMenuBar& bar = *window().menuBar();
        QMenu* edit = window().findChild<QMenu*>("mnuEdit");
        if (!edit) return nullptr;
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.actionGeometry(edit->menuAction()).center());
        return QTest::qWaitFor([&] { return edit->isVisible(); }, 5000) ? edit : nullptr;
    }
    // The Edit menu's entry with this tag.
    QAction* editEntry(const std::string& tag) {
        kalmora::MenuArray& entries = *window().menuArray("mnuEditEntries");
        for (int i = 0; i <= entries.upperBound(); ++i)
            if (entries.has(i) && entries.member(i).tag == tag) return entries.member(i).action;
        return nullptr;
    }
    bool toolbarEnabled(const std::string& key) {
        for (const auto& button : window().toolbarButtons())
            if (button.key == key) return button.action->isEnabled();
        return false;
    }

    LoopbackNet net;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
};

TEST_F(HandsetDrag, ThreePCEntriesDraggedToTheHandsetAndCutBack) {
    ASSERT_NO_FATAL_FAILURE(startWithBothStores());
    QTreeWidget& pc = paneList("DLVLeft");
    QTreeWidget& phone = paneList("DLVRight");
    EXPECT_EQ(phone.topLevelItemCount(), 0);
    EXPECT_EQ(column(pc, 0), (QStringList{"Berg", "Cruz", "Meyer", "Young"}));

    // Three of the four cards selected with the mouse and dragged across.
    clickRow(pc, rowNamed(pc, "Berg"));
    clickRow(pc, rowNamed(pc, "Cruz"), Qt::ControlModifier);
    clickRow(pc, rowNamed(pc, "Meyer"), Qt::ControlModifier);
    ASSERT_EQ(pc.selectedItems().size(), 3);
    const std::unique_ptr<QMimeData> dragged = dragFrom(pc, rowNamed(pc, "Cruz"));
    ASSERT_NE(dragged, nullptr) << "the list started a drag";
    QMimeData foreign;
    foreign.setText("abc");
    EXPECT_FALSE(dropOn(phone, foreign)) << "text dragged from another program";
    ASSERT_TRUE(dropOn(phone, *dragged));
    EXPECT_EQ(handsetNames(), (std::vector<std::string>{"Anna Berg", "Bob Meyer", "Carla Cruz"}));
    EXPECT_EQ(column(phone, 0), (QStringList{"Berg", "Cruz", "Meyer"}));
    EXPECT_EQ(pc.topLevelItemCount(), 4) << "a drop leaves its source as it was";
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
    QApplication::processEvents();
    ASSERT_TRUE(saveScreenshot("kalmora-handset-drag"));
    // The same drag cannot be dropped twice.
    EXPECT_FALSE(dropOn(phone, *dragged));
    EXPECT_EQ(handset->phoneBook().size(), 3u);

    // Cut from the handset with Ctrl+A and the toolbar, pasted into the PC
    // store: the entries leave the handset, and the address book holds each
    // once with its number.
    clickRow(phone, rowNamed(phone, "Cruz"));
    QTest::keyClick(&phone, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(phone.selectedItems().size(), 3);
    ASSERT_TRUE(pressToolbarButton("edit_cut"));
    clickRow(pc, rowNamed(pc, "Young"));
    ASSERT_TRUE(pressToolbarButton("edit_paste"));
    EXPECT_TRUE(handset->phoneBook().empty());
    EXPECT_EQ(phone.topLevelItemCount(), 0);
    EXPECT_EQ(column(pc, 0), (QStringList{"Berg", "Cruz", "Meyer", "Young"}));
    const std::string book = readAddressBook();
    for (const char* name : {"N:Berg;Anna", "N:Cruz;Carla", "N:Meyer;Bob", "N:Young;Dora"})
        EXPECT_EQ(occurrences(book, name), 1) << name << "\n" << book;
    for (const char* number : {"+49 30 1111", "+49 171 2222", "030 3333", "+49 89 4444"})
        EXPECT_EQ(occurrences(book, number), 1) << number << "\n" << book;
    EXPECT_FALSE(pressToolbarButton("edit_paste")) << "a cut is pasted once";
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
    QApplication::processEvents();
    ASSERT_TRUE(saveScreenshot("kalmora-handset-cut-back"));
}

// Opening a menu takes the keyboard focus from the list only while the menu
// is open: the Edit menu and the toolbar offer what the pane with the focus
// allows.
TEST_F(HandsetDrag, TheEditMenuOpenedWithTheMouseOffersWhatThePaneAllows) {
    ASSERT_NO_FATAL_FAILURE(startWithBothStores());
    QTreeWidget& pc = paneList("DLVLeft");
    QTreeWidget& phone = paneList("DLVRight");
    ASSERT_NE(editEntry("edit_copy"), nullptr);
    ASSERT_NE(editEntry("edit_paste"), nullptr);

    clickRow(pc, rowNamed(pc, "Berg"));
    QMenu* edit = openEditMenu();
    ASSERT_NE(edit, nullptr) << "the Edit menu did not open";
    EXPECT_TRUE(editEntry("edit_copy")->isEnabled()) << "Copy is offered for the clicked row";
    EXPECT_FALSE(editEntry("edit_paste")->isEnabled()) << "nothing was copied yet";
    EXPECT_TRUE(toolbarEnabled("edit_copy")) << "the toolbar stays as the pane allows while the menu is open";
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot("kalmora-edit-menu-copy"));
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(editEntry("edit_copy")).center());
    ASSERT_TRUE(pumpUntil([&] { return !edit->isVisible(); }, 5000)) << "the Edit menu did not close";

    // The handset's list (empty) clicked: the copied PC entry can be pasted there.
    QTest::mouseClick(phone.viewport(), Qt::LeftButton, {}, phone.viewport()->rect().center());
    edit = openEditMenu();
    ASSERT_NE(edit, nullptr) << "the Edit menu did not open";
    EXPECT_TRUE(editEntry("edit_paste")->isEnabled()) << "Paste is offered after a Copy";
    EXPECT_TRUE(toolbarEnabled("edit_paste"));
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(editEntry("edit_paste")).center());
    ASSERT_TRUE(pumpUntil([&] { return handsetNames() == std::vector<std::string>{"Anna Berg"}; }))
        << "the pasted entry did not reach the handset";
    reactivate();
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
}

}  // namespace
