// Kalmora hosting the real directory plug-in (libpellion.so) against the
// real address-book server, both registered by regsvr: the plug-in's nodes,
// its page with menus and toolbar, and the window seen.
#include <QDialog>
#include <QImage>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "ShellFixture.h"
#include "MenuArray.h"
#include "PluginControl.h"
#include "platform/modal.h"
#include "platform/process.h"

using namespace kalmora;
using namespace kalmoratest;

namespace {

// Runs the shell with the registered Pellion plug-in and follows one session through it. SetUp
// registers both libraries and then adds the plug-in, which has to be done before the test calls
// start(). The test then clicks the directory node and the registration node in turn, comparing
// toolbar, menus and help context after the click, while a modal hook collects unexpected dialogs
// until the end.
class HostedPellion : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (const char* library : {PELLION_LIBRARY, DIRVEX_LIBRARY})
            ASSERT_EQ(platform::waitProcess(platform::startProcess(REGSVR_TOOL, {"regsvr", "/s", library})), 0)
                << library;
        addPlugin("Pellion.wlanxvk", "Pellion");
    }
    static std::vector<std::string> visibleEntries(MainWindow& window, const char* array) {
        std::vector<std::string> entries;
        MenuArray* menu = window.menuArray(array);
        for (int index = 0; index <= menu->upperBound(); ++index) {
            // Indexes may have gaps, so has() is asked before member() for each one up to and
            // including upperBound().
            if (!menu->has(index) || !menu->member(index).action->isVisible()) continue;
            entries.push_back(menu->member(index).action->text().toStdString());
        }
        return entries;
    }
};

TEST_F(HostedPellion, TheDirectoryPageOpensWithItsMenusAndToolbar) {
    // Each pane opens its first device in the device change dialog, which
    // runs, as do the long-operation dialogs; any other modal would be a
    // reported error.
    std::vector<std::string> reported;
    // The hook stands before start() because dialogs can open during start-up. An unexpected
    // dialog is noted by its title and answered with 0, so it fails the last check instead of
    // blocking the run.
    platform::ModalCapture runChanges([&](QDialog& dialog) {
        if (dialog.objectName() == "DlgChangeDevice" || platform::runsItself(dialog)) return dialog.exec();
        reported.push_back(dialog.windowTitle().toStdString());
        return 0;
    });
    MainWindow* window = start();
    ASSERT_NE(window, nullptr) << "the plug-in initialised";
    ASSERT_NE(window->currentPlugin(), nullptr);
    EXPECT_EQ(window->currentPlugin()->name(), "Pellion");
    // The null is appended as a character because a node key is the plug-in name, a null and the
    // node's own name. Inside a plain literal it would end the string at "Pellion".
    const std::string key = std::string("Pellion") + '\0';
    QTreeWidgetItem* top = window->nodeByKey(key + "HideControls");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0).toStdString(), translated("Directory_UI_WLAN_phones_XVK"));
    // Pins the actual words, which the comparison with the translated lookup above does not do.
    EXPECT_EQ(top->text(0).toStdString(), "WLAN phones") << "the shipped file holds the plug-in's words";
    QTreeWidgetItem* directories = window->nodeByKey(key + "Directories");
    ASSERT_NE(directories, nullptr);
    EXPECT_EQ(directories->parent(), top);
    ASSERT_NE(window->nodeByKey(key + "Registration"), nullptr);

    window->resize(1000, 700);
    window->nodeClick(directories);
    std::vector<std::string> keys;
    // Buttons of style 3 are written as "|", so the expected list also fixes where the groups are
    // divided.
    for (const auto& button : window->toolbarButtons()) keys.push_back(button.style == 3 ? "|" : button.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"file_distributors", "|", "edit_cut", "edit_copy", "edit_paste", "|",
                                              "edit_deleteselection", "edit_undelete", "|", "view_preview", "|",
                                              "help_contents"}));
    // Index 2 is edit_cut, since the separator after file_distributors takes index 1.
    EXPECT_EQ(window->toolbarButtons()[2].action->toolTip().toStdString(), translated("Cut"));
    EXPECT_EQ(visibleEntries(*window, "mnuEditEntries").size(), 6u);
    EXPECT_EQ(visibleEntries(*window, "mnuPluginAEntries"),
              (std::vector<std::string>{translated("Directory_UI_Preview")}));
    EXPECT_EQ(window->helpContextId(), 20);

    window->show();
    // Lets the pending show and layout events run before the window is grabbed.
    QCoreApplication::processEvents();
    const std::filesystem::path picture = std::filesystem::path(KALMORA_ARTEFACTS) / "kalmora-pellion-directories.png";
    // QImage::save does not create missing folders, so the target folder is made first.
    std::filesystem::create_directories(picture.parent_path());
    // Judged as drawn, not as read back: the whole-program run of this suite
    // writes the same file at the same time.
    const QImage image = window->grab().toImage();
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    // Every seventh pixel in both directions is enough to tell a drawn window from an empty one: a
    // 1000 by 700 image gives 143 x 100 samples.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 3u) << "not blank";

    window->nodeClick(window->nodeByKey(key + "Registration"));
    keys.clear();
    for (const auto& button : window->toolbarButtons()) keys.push_back(button.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"help_contents"}));
    EXPECT_EQ(window->helpContextId(), 52);
    // Checked last, so it covers start-up and both page changes.
    EXPECT_TRUE(reported.empty()) << "no error was reported: " << (reported.empty() ? "" : reported.front());
}

}  // namespace
