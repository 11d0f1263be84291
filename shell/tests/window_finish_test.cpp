// The window as a user first meets it, with the real plug-in and servers and
// a simulated handset of 300 entries on this process's own loopback network,
// at the size the window opens with on a 1280x1024 screen: headers that are
// not cut, names in the order a reader expects, menus without stray marks,
// titles without accelerators, a message box without a caption of its own
// titled as the program, and help in a window of the program's own. Each
// step leaves a picture under the build's artefacts.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>

#include "HostedHandsetFixture.h"
#include "LoopbackNet.h"
#include "handsetsim/HandsetSimulator.h"
#include "platform/htmlhelp.h"
#include "platform/registry.h"

using namespace kalmoratest;

namespace {

constexpr const char* kMac = "00:01:3E:00:00:36";
constexpr const char* kPin = "481620";
constexpr int kEntries = 300;

// Names whose order shows the collation: an accent or a cedilla sorts with
// its base letter, a small initial with its capital.
const char* const kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zoe;Anna;;;\r\nFN:Anna Zoe\r\nTEL;TYPE=WORK,VOICE:+49 30 1111\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Élodie;Marie;;;\r\nFN:Marie Élodie\r\nTEL;TYPE=CELL:+49 171 2222\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:berg;Bob;;;\r\nFN:Bob berg\r\nTEL;TYPE=HOME,VOICE:030 3333\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Çelik;Deniz;;;\r\nFN:Deniz Çelik\r\nTEL;TYPE=WORK,VOICE:+49 89 4444\r\nEND:VCARD\r\n";

// A phone book of kEntries entries, every 60th changed on the handset.
void writeHandsetBook(const std::filesystem::path& file, const std::vector<std::string>& columns) {
    std::ofstream out(file, std::ios::binary);
    out << "Index";
    for (const auto& column : columns) out << '\t' << column;
    out << '\n';
    for (int i = 1; i <= kEntries; ++i) {
        out << i;
        for (const auto& column : columns) {
            out << '\t';
            if (column == "FirstName") out << "First" << i;
            if (column == "LastName") out << "Surname" << (1000 + i);
            if (column == "NumberHome") out << "030 " << (5000 + i);
            if (column.rfind("Type", 0) == 0 || column == "Group") out << '0';
            if (column == "ArchiveFlag") out << (i % 60 == 0 ? '1' : '0');
        }
        out << '\n';
    }
}

void setMachineText(const char* path, const char* name, const std::string& value) {
    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
}

bool savePicture(QWidget& widget, const std::string& name) {
    const auto picture = std::filesystem::path(KALMORA_ARTEFACTS) / (name + ".png");
    std::filesystem::create_directories(picture.parent_path());
    return widget.grab().save(QString::fromStdString(picture.string()));
}

// A header is cut when its section is narrower than its text and sort mark.
void expectHeadersWhole(const QTreeWidget& list, const char* pane) {
    const QHeaderView& header = *list.header();
    for (int c = 0; c < header.count(); ++c)
        EXPECT_GE(header.sectionSize(c), header.sectionSizeHint(c))
            << pane << ": " << list.headerItem()->text(c).toStdString() << " is cut";
}

QMenu* menuTitled(QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions())
        if (action->menu() && action->text().remove('&') == title) return action->menu();
    return nullptr;
}

class FinishedWindow : public HostedHandsetTest {
protected:
    void SetUp() override {
        HostedHandsetTest::SetUp();
        if (HasFatalFailure()) return;
        setMachineText("SOFTWARE\\Norvane\\borealis\\Pellion", "DirectoriesHelpFile",
                       std::string(KALMORA_RESOURCES) + "/help/directories.html");
        writeAddressBook(kCards);
        auto config = pairedHandset(net.config(1, kMac), kPin, "Hall phone");
        config.capacity = 500;
        // The connection drops at the first write: the transfer fails
        // without refusing an entry, and the user is told so.
        config.misbehave.closeAfterWrites = 0;
        writeHandsetBook(config.phoneBook, config.columns);
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
    }
    void TearDown() override {
        if (QTextBrowser* help = platform::helpBrowser()) delete help->window();
        HostedHandsetTest::TearDown();
        handset.reset();
    }

    LoopbackNet net;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
};

TEST_F(FinishedWindow, AtItsDefaultSizeTheWindowReadsWhole) {
    startOnPage("Directories");
    window().resize(1280 * 3 / 5, 1024 * 3 / 5);
    QTreeWidget& pc = paneList("DLVLeft");
    QTreeWidget& phone = paneList("DLVRight");
    ASSERT_TRUE(pumpUntil([&] { return pc.topLevelItemCount() == 4 && phone.topLevelItemCount() == kEntries; }))
        << "the address book and the handset's " << kEntries << " entries are listed";
    QApplication::processEvents();

    // Sorted as a reader expects.
    EXPECT_EQ(column(pc, 0), (QStringList{"berg", "Çelik", "Élodie", "Zoe"}));
    // No header cut, the counts included.
    expectHeadersWhole(pc, "PC pane");
    expectHeadersWhole(phone, "handset pane");
    EXPECT_TRUE(phone.headerItem()->text(0).endsWith(" (300)")) << phone.headerItem()->text(0).toStdString();
    EXPECT_TRUE(savePicture(window(), "finish-panes-default-size"));

    // The File and Edit menus: a separator is a line, never a "-".
    for (const char* title : {"File", "Edit"}) {
        QMenu* menu = menuTitled(*window().menuBar(), title);
        ASSERT_NE(menu, nullptr) << title;
        menu->popup(window().mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << title;
        int separators = 0;
        for (QAction* action : menu->actions()) {
            if (!action->isVisible()) continue;
            EXPECT_NE(action->text(), "-") << title;
            if (action->isSeparator()) {
                ++separators;
                EXPECT_TRUE(action->text().isEmpty()) << title;
            }
        }
        EXPECT_GT(separators, 0) << title;
        EXPECT_TRUE(savePicture(*menu, std::string("finish-") + title + "-menu"));
        menu->hide();
    }

    // The preview's message wraps within its box.
    auto* message = find<QLabel>("textMultipleItemsSelected", "DLVRight");
    ASSERT_NE(message, nullptr);
    QMenu* view = menuTitled(*window().menuBar(), "View");
    ASSERT_NE(view, nullptr);
    for (QAction* action : view->actions())
        if (action->text().remove('&') == "Preview" && !action->isChecked()) action->trigger();
    clickRow(phone, phone.topLevelItem(0));
    clickRow(phone, phone.topLevelItem(1), Qt::ControlModifier);
    ASSERT_TRUE(message->isVisible()) << "two selected entries show the selection text";
    message->setText("The handset cannot be reached. Please check your environment.");
    QApplication::processEvents();
    EXPECT_TRUE(message->wordWrap());
    EXPECT_LE(message->heightForWidth(message->width()), message->height())
        << "the message does not fit its box";
    EXPECT_TRUE(savePicture(window(), "finish-preview-message"));

    // The About box and every dialog: no accelerator, no trailing "...".
    std::vector<QString> titles;
    onDialog = [&](QDialog& dialog) {
        titles.push_back(dialog.windowTitle());
        if (qobject_cast<QMessageBox*>(&dialog)) {
            dialog.show();
            QApplication::processEvents();
            savePicture(dialog, "finish-message-box");
            dialog.hide();
        } else if (dialog.findChild<QProgressBar*>("pbProgressBar")) {
            QFont bold = dialog.font();
            bold.setBold(true);
            EXPECT_GT(dialog.width(), QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()))
                << "the transfer dialog is narrower than its title";
            EXPECT_TRUE(savePicture(dialog, "finish-transfer-dialog"));
        }
    };
    QMenu* help = menuTitled(*window().menuBar(), "Help");
    ASSERT_NE(help, nullptr);
    for (QAction* action : help->actions())
        if (action->text().remove('&').startsWith("About")) action->trigger();

    // Two PC entries dropped on the handset that drops the connection: the
    // transfer dialog, then a message box whose caption the plug-in leaves
    // empty.
    clickRow(pc, rowNamed(pc, "berg"));
    clickRow(pc, rowNamed(pc, "Zoe"), Qt::ControlModifier);
    const std::unique_ptr<QMimeData> dragged = dragFrom(pc, rowNamed(pc, "Zoe"));
    ASSERT_NE(dragged, nullptr);
    dropOn(phone, *dragged);
    reactivate();
    onDialog = nullptr;
    ASSERT_GE(titles.size(), 3u) << "the About box, the transfer dialog and the message box";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(KALMORA_ARTEFACTS) / "finish-transfer-dialog.png"));
    for (const QString& title : titles) {
        EXPECT_FALSE(title.contains('&')) << title.toStdString();
        EXPECT_FALSE(title.endsWith("...")) << title.toStdString();
        EXPECT_FALSE(title.isEmpty());
    }
    const QString full = window().windowTitle() + ": " +
                         "The entries could not be written to the device. The directory is loaded again.";
    EXPECT_NE(std::find(answered.begin(), answered.end(), full), answered.end())
        << "the failed transfer's message box is titled as the program; seen: "
        << QStringList(answered.begin(), answered.end()).join(" | ").toStdString();

    // Help: the page's topic in the program's own help window, and a
    // wizard page's topic there too.
    ASSERT_TRUE(pressToolbarButton("help_contents"));
    QTextBrowser* browser = platform::helpBrowser();
    ASSERT_NE(browser, nullptr) << "no help window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser->window()));
    EXPECT_EQ(browser->source().fileName(), "directories-20.html");
    EXPECT_EQ(browser->window()->windowTitle(), "Working with the directory page");
    EXPECT_TRUE(savePicture(*browser->window(), "finish-help-directory-page"));
    const std::string helpFile = window().applicationHelpFile();
    ASSERT_NE(HtmlHelpA(nullptr, helpFile.c_str(), HH_HELP_CONTEXT, 21), nullptr) << "the wizard's list page";
    EXPECT_EQ(browser->source().fileName(), "directories-21.html");
    EXPECT_TRUE(savePicture(*browser->window(), "finish-help-wizard-page"));
}

}  // namespace
