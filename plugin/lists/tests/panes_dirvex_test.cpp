// The directory page with both panes, offscreen, over the real address-book
// server (libdirvex.so, registered and created by its class identifier): the
// user's address book as the PC store and the handset simulator on this
// process's own loopback network as the handset. The page's commands run as
// the host's menu sends them, and their dialogs in their real modal loops;
// the results are read from the simulator's phone book file and from the
// address book file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/LongOperationDialog.h"
#include "LoopbackNet.h"
#include "QtTestApp.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "ViewsTestSupport.h"
#include "handsetsim/HandsetSimulator.h"
#include "handsetsim/PhoneBook.h"
#include "PaneTestParts.h"
#include "lists/DLVLogic.h"
#include "lists/DlgChangeDevice.h"
#include "lists/ListRules.h"
#include "lists/UploadProgressDialog.h"
#include "lists/dlgTransferStatusEx.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "contactstores/contact_stores.h"
#include "platform/modal.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;

constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "739164";

// One row of the simulator's phone book file: first and last name, the
// mobile number (international) or none.
struct HandsetRow {
    std::string first, last, mobile;
};

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long occurrences(const std::string& text, const std::string& part) {
    long count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class PanesOverTheServer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        CoInitialize(nullptr);
        std::filesystem::remove(pcstores::addressBookPath());
        viewstest::pairHandset(kMac, kPin);
        config = net.config(1, kMac);
        config.friendlyName = "Desk phone";
        config.passwordActive = true;
        config.pin = kPin;
    }
    void TearDown() override {
        page.reset();
        abServer.reset();
        CoUninitialize();
        handset.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis");
        std::filesystem::remove(pcstores::addressBookPath());
    }

    // The simulator, started on this phone book.
    void startHandset(const std::vector<HandsetRow>& rows) {
        config.capacity = static_cast<std::uint16_t>(std::max<std::size_t>(100, rows.size() + 100));
        {
            std::ofstream out(config.phoneBook, std::ios::binary);
            out << "Index";
            for (const auto& column : config.columns) out << "\t" << column;
            out << "\n";
            int index = 0;
            for (const auto& row : rows)
                out << ++index << "\t" << row.first << "\t" << row.last << "\t\t0\t\t0\t" << row.mobile << "\t0\t0\t0\n";
        }
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    }
    static void writeAddressBook(const std::string& cards) {
        std::filesystem::create_directories(pcstores::addressBookPath().parent_path());
        std::ofstream(pcstores::addressBookPath(), std::ios::binary) << cards;
    }

    // The page with the PC stores on the left and the handsets on the right,
    // both loaded, and the handset shown with its entries.
    void openPage(int handsetEntries) {
        ASSERT_EQ(CoCreateInstance(dirvex::CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, dirvex::IABServer::iid,
                                   abServer.putVoid()),
                  S_OK);
        page = std::make_unique<DirectoryView>(
            test::pageParts({deviceChangeDialog(), uploadTransferDialog(), test::pluginDialogs()}));
        page->resize(900, 600);
        page->load();
        logic().setregfoldernameforplugin("Pellion");
        auto pc = std::make_shared<PCViewLogic>(abServer);
        pc->setlocalisationprovider(logic().molocalisationprovider);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        auto wlan = std::make_shared<WLANViewLogic>(abServer);
        wlan->setlocalisationprovider(logic().molocalisationprovider);
        wlan->addDeviceType(u"DeviceWLAN");
        logic().InitDeviceLists(pc, wlan);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list(Side::Handset).topLevelItemCount() == handsetEntries; }, 60000))
            << "the handset is not shown with its " << handsetEntries << " entries, but "
            << list(Side::Handset).topLevelItemCount();
    }

    enum class Side { PC, Handset };
    DirectoryListView& pane(Side side) { return side == Side::PC ? *page->DLVLeft : *page->DLVRight; }
    QTreeWidget& list(Side side) { return *pane(side).lvListView; }
    DLVLogic& paneLogic(Side side) { return *dynamic_cast<DLVLogic*>(pane(side).getdlvl()); }
    DVLogic& logic() { return *page->mLogic; }

    // The row's entry identifier.
    static LONG idOf(QTreeWidgetItem& row) {
        const auto id = EntryHandleFromEntryListKey(row.data(0, Qt::UserRole + 1).toString().toStdU16String());
        return id ? *id : -1;
    }
    std::u16string shownProperty(Side side, LONG id, const char16_t* name) {
        const ComPtr<dirvex::IABProvider> provider = paneLogic(side).currentProvider();
        const auto entries = server::entries(provider.get());
        return server::property(server::item(entries.get(), id).get(), name);
    }
    // The PC pane shows the address book.
    void showAddressBook() {
        QComboBox& stores = *pane(Side::PC).cbCombo;
        const int line = stores.findText(QString::fromStdU16String(logic().molocalisationprovider->mstrWabContacts));
        ASSERT_GE(line, 0) << "the address book is listed";
        if (stores.currentIndex() == line) return;
        stores.setCurrentIndex(line);
        paneLogic(Side::PC).cbCombo_Click();
    }

    // The simulator's phone book: "First Last|mobile" per entry, sorted.
    std::vector<std::string> phoneBook() const {
        const auto at = [&](const char* name) {
            return static_cast<std::size_t>(std::find(config.columns.begin(), config.columns.end(), name) -
                                            config.columns.begin());
        };
        std::vector<std::string> rows;
        for (const auto& [index, fields] : handset->phoneBook())
            rows.push_back(platform::utf16ToUtf8(fields.at(at("FirstName"))) + " " +
                           platform::utf16ToUtf8(fields.at(at("LastName"))) + "|" +
                           platform::utf16ToUtf8(fields.at(at("NumberMobile"))));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The page's long operations run their real loops, bounded; any other
    // dialog (an error report, a transfer status) is noted and answered.
    std::vector<std::string> otherDialogs;
    platform::ModalCapture loops{[this](QDialog& dialog) {
        if (dynamic_cast<LongOperationDialog*>(&dialog)) return test::execWithin(dialog, std::chrono::seconds(120));
        otherDialogs.push_back(dialog.objectName().toStdString() + " " + dialog.windowTitle().toStdString());
        return 1;
    }};

    LoopbackNet net;
    handsetsim::HandsetConfig config;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<dirvex::IABServer> abServer;
    std::unique_ptr<DirectoryView> page;
};

TEST_F(PanesOverTheServer, UndeletingOneOfTwoNamesakesLeavesTheOtherOnTheHandset) {
    startHandset({{"Anna", "Berg", ""}, {"Erik", "Ahl", ""}, {"Erik", "Ahl", "+49 171 555"}, {"Bob", "Meyer", ""}});
    openPage(4);
    // The Erik Ahl without a number is deleted from the handset.
    QTreeWidget& entries = list(Side::Handset);
    entries.clearSelection();
    QTreeWidgetItem* withoutNumber = nullptr;
    for (QTreeWidgetItem* row : entries.findItems("Ahl", Qt::MatchExactly, 0))
        if (shownProperty(Side::Handset, idOf(*row), u"NumberMobileInter").empty()) withoutNumber = row;
    ASSERT_NE(withoutNumber, nullptr);
    withoutNumber->setSelected(true);
    logic().paneGotFocus(pane(Side::Handset));
    logic().DeleteSelection();
    EXPECT_EQ(phoneBook(), (std::vector<std::string>{"Anna Berg|", "Bob Meyer|", "Erik Ahl|+49 171 555"}));

    logic().Undelete();
    EXPECT_EQ(phoneBook(),
              (std::vector<std::string>{"Anna Berg|", "Bob Meyer|", "Erik Ahl|", "Erik Ahl|+49 171 555"}))
        << "the Erik Ahl who was not deleted stays";
    EXPECT_EQ(entries.topLevelItemCount(), 4);
    EXPECT_TRUE(otherDialogs.empty()) << otherDialogs.front();
}

TEST_F(PanesOverTheServer, FiveThousandHandsetEntriesIntoSevenCardsEachOnceAndACopyAgainAddsNothing) {
    // 2,000 names on 5,000 entries: 1,000 names three times, 1,000 twice;
    // each entry has a number of its own.
    std::vector<HandsetRow> rows;
    for (int i = 0; i < 5000; ++i) {
        const int name = i % 2000;
        char mobile[32];
        std::snprintf(mobile, sizeof mobile, "+49 171 %05d", i);
        rows.push_back({"F" + std::to_string(name), "L" + std::to_string(name), mobile});
    }
    startHandset(rows);
    // Three of the seven cards have the names of handset entries.
    std::string cards;
    for (const auto& [last, first] : std::vector<std::pair<std::string, std::string>>{
             {"L0", "F0"}, {"Berg", "Anna"}, {"L1", "F1"}, {"Cruz", "Carla"}, {"L1999", "F1999"}, {"Young", "Dora"},
             {"Zorn", "Eve"}})
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " + last +
                 "\r\nORG:Kept\r\nEND:VCARD\r\n";
    writeAddressBook(cards);
    openPage(5000);
    showAddressBook();
    ASSERT_EQ(list(Side::PC).topLevelItemCount(), 7);

    // Every handset entry copied and pasted into the address book, as the
    // host's Edit menu does it.
    logic().paneGotFocus(pane(Side::Handset));
    paneLogic(Side::Handset).SelectAll();
    logic().MainMenuCopyAction();
    logic().paneGotFocus(pane(Side::PC));
    logic().MainMenuPasteAction();
    const std::string book = readFile(pcstores::addressBookPath());
    EXPECT_EQ(occurrences(book, "BEGIN:VCARD"), 7 + 5000 - 3) << "one card per handset entry, the three namesakes matched";
    EXPECT_EQ(occurrences(book, "ORG:Kept"), 7) << "the cards that were there keep what the handset has not";
    long numbersOnce = 0;
    for (const auto& row : rows) numbersOnce += occurrences(book, row.mobile) == 1 ? 1 : 0;
    EXPECT_EQ(numbersOnce, 5000) << "every handset entry's number is in the address book once";
    EXPECT_EQ(list(Side::PC).topLevelItemCount(), 5004);

    // The same selection pasted again lands on the cards of the first paste.
    logic().MainMenuPasteAction();
    EXPECT_EQ(readFile(pcstores::addressBookPath()), book) << "a second copy changes nothing";
    EXPECT_EQ(list(Side::PC).topLevelItemCount(), 5004);
    EXPECT_TRUE(otherDialogs.empty()) << otherDialogs.front();
}

}  // namespace
}  // namespace pellion::lists
