// The About box, the components dialog and the splash.
#include <QPushButton>

#include "AboutDialog.h"
#include "ShellFixture.h"
#include "Splash.h"
#include "platform/registry.h"

using namespace kalmora;
using namespace kalmoratest;

namespace {

// Opens the dialogs under a modal capture whose handler reads the widgets and answers in the
// user's place, and compares their texts with what the machine registry holds. The version written
// here is the one installedVersion() reads back, and its stored size includes the terminating zero
// that REG_SZ data needs. Registry values are set before the window or dialog that uses them is
// created. The splitter test opens no dialog: it calls the mouse handlers directly on a shown
// window.
void setVersion(const std::string& version) {
    platform::UniqueKey key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\borealis", 0, nullptr, 0, KEY_WRITE, nullptr, key.out(),
                    nullptr);
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   DWORD(version.size() + 1));
}

}  // namespace

TEST_F(ShellTest, TheAboutBoxShowsTheVersionAndListsThePlugins) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Minimal", "Minimal");
    setBehaviour("Alpha", "DisplayName", "Alpha phone books");
    setBehaviour("Alpha", "Version", "02.01.007");
    setVersion("01.00.000");
    auto& window = loadWindow();
    QString about, title;
    std::vector<std::pair<QString, QString>> rows;
    QStringList headers;
    // The fixture's capture is dropped first, so the handler below is the one that answers.
    modals_.reset();
    // The handler is entered twice, one call inside the other: clicking cmdPlugins opens the
    // component list before the About box has been answered. The texts are copied out here so that
    // the checks don't depend on the dialogs still existing.
    platform::ModalCapture capture([&](QDialog& dialog) {
        if (auto* box = dynamic_cast<AboutDialog*>(&dialog)) {
            about = box->lblAbout->text();
            title = box->windowTitle();
            box->cmdPlugins->click();
        } else if (auto* list = dynamic_cast<PluginsInformationDialog*>(&dialog)) {
            for (int i = 0; i < list->lvwComponents->topLevelItemCount(); ++i)
                rows.emplace_back(list->lvwComponents->topLevelItem(i)->text(0),
                                  list->lvwComponents->topLevelItem(i)->text(1));
            headers << list->lvwComponents->headerItem()->text(0) << list->lvwComponents->headerItem()->text(1);
        }
        return int(QDialog::Accepted);
    });
    window.helpAboutClick();
    EXPECT_EQ(about.toStdString(), translated("pace&link") + " 01.00.000");
    EXPECT_EQ(translated("About"), "&About...");
    EXPECT_EQ(title.toStdString(), "About") << "the menu text as a title, without its accelerator and dots";
    EXPECT_EQ(headers, (QStringList{QString::fromStdString(translated("Component")),
                                    QString::fromStdString(translated("Version"))}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<QString, QString>{"Alpha phone books", "02.01.007"}));
    EXPECT_EQ(rows[1].first, "Minimal") << "a plug-in without DisplayName shows its control name";
    EXPECT_TRUE(debug_->contains("    Version:01.00.000\n"));
}

TEST_F(ShellTest, AVersionTooLongOrMissingShowsZerosAndNoSystemInformationGivesAMessage) {
    EXPECT_EQ(installedVersion(), "00.00.000");
    // The limit is 20 characters without the terminating zero: 21 nines give the zeros, 20 nines
    // come back whole. A longer text is replaced, not cut.
    setVersion(std::string(21, '9'));
    EXPECT_EQ(installedVersion(), "00.00.000");
    setVersion(std::string(20, '9'));
    EXPECT_EQ(installedVersion(), std::string(20, '9'));

    addPlugin("KalmoraTest.Alpha", "Alpha");
    auto& window = loadWindow();
    AboutDialog about(window);
    // No path, a file name without a directory, and a directory without a file name: each one has
    // to end in the same message.
    for (const char* path : {"", "msinfo32.exe", "/usr/bin/"}) {
        platform::UniqueKey key;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shared Tools\\MSInfo", 0, nullptr, 0, KEY_WRITE,
                        nullptr, key.out(), nullptr);
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), DWORD(std::strlen(path) + 1));
        // A new capture in each round keeps the expected count at one.
        platform::ModalCapture capture;
        about.showSystemInformation();
        ASSERT_EQ(capture.seen().size(), 1u) << path;
        EXPECT_EQ(capture.seen()[0].text, "System information can't be displayed.");
        EXPECT_EQ(capture.seen()[0].title, "frmAboutDialog.cmdSystemInformation.Click()");
    }
}

TEST_F(ShellTest, TheSplashSaysItStartsOrShowsItsKey) {
    EXPECT_EQ(Splash().lblText->text().toStdString(), translated("SplashStartingSoftware"));
    // The settings under this key lead to the translation file. A second Splash is constructed
    // because the text is looked up anew for each one.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis");
    EXPECT_EQ(Splash().lblText->text(), "?SplashStartingSoftware");
}

TEST_F(ShellTest, OnlyALeftButtonDragMovesTheSplitter) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    auto& window = loadWindow();
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    const double tree = window.splitter().treeWidth;
    // Both cases begin on the splitter, so only the buttons can stop the move. Left and right
    // together include the left button, yet must not drag: it has to be held alone.
    for (auto buttons : {Qt::MouseButtons(Qt::RightButton), Qt::MouseButtons(Qt::LeftButton | Qt::RightButton)}) {
        window.splitterMouseDown(300);
        window.splitterMouseMove(350, buttons, true);
        EXPECT_EQ(window.splitter().treeWidth, tree);
    }
    window.splitterMouseMove(350, Qt::LeftButton, false);
    EXPECT_EQ(window.splitter().treeWidth, tree) << "a drag that did not begin on the splitter";
    window.splitterMouseDown(300);
    window.splitterMouseMove(350, Qt::LeftButton, true);
    // Pressed at 300 and moved to 350, the tree grows by the difference of 50. The plug-in area
    // starts 4 further right, hence 54.
    EXPECT_EQ(window.splitter().treeWidth, tree + 50);
    EXPECT_EQ(window.pluginArea()->x(), int(tree + 54));
}
