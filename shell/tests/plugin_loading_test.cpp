// Finding, creating and initialising the plug-ins, and what the start-up
// tells the user when none can be shown.
#include <QApplication>

#include "ShellFixture.h"
#include "platform/messages.h"

using namespace kalmora;
using namespace kalmoratest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Puts entries in the test registry, loads the window or runs the whole start-up, and compares the
// outcome with what the user would see. The table tests write their rows through addPlugin, then
// use loadWindow() for the counters and reasons, or start() for the message boxes and the end of
// the program. A start that can show nothing returns null and must leave neither main window nor
// splash behind. Tests that start more than once have to tear down the previous window or Startup
// first, because they share one process and one registry.
struct Entry {
    std::string progId, controlName;
};

// Goes through the top-level widgets that exist, hidden ones included, so a window that was merely
// hidden and not destroyed still counts as left.
bool anyShellWindowLeft() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "frmMain" || widget->objectName() == "frmSplash") return true;
    return false;
}

}  // namespace

// A plug-in can be counted and still be kept: Minimal gives one not loaded and one plug-in. Two
// entries named Same also give one of each, but there the second control is the one refused.
TEST_F(ShellTest, CountersAndReasonsOfEveryLoadingOutcome) {
    const struct {
        const char* name;
        std::vector<Entry> entries;
        bool noPlugins;
        NoComponentReason reason;
        int registryErrors, notLoaded, notInitialised, plugins;
    } cases[] = {
        {"nothing registered", {}, true, NoComponentReason::NoneRegistered, 0, 0, 0, 0},
        {"two entries without ControlName", {{"KalmoraTest.Alpha", ""}, {"KalmoraTest.Beta", ""}}, true,
         NoComponentReason::NoneCorrectlyInstalled, 2, 0, 0, 0},
        {"a ProgID that is not registered", {{"KalmoraTest.Nowhere", "Nowhere"}}, true, NoComponentReason::NoneLoaded,
         0, 1, 0, 0},
        {"a load failure wins over an initialisation failure",
         {{"KalmoraTest.InitFails", "Fails"}, {"KalmoraTest.Nowhere", "Nowhere"}}, true,
         NoComponentReason::NoneLoaded, 0, 1, 1, 0},
        {"cp_init raises +2000", {{"KalmoraTest.InitFails", "Fails"}}, true, NoComponentReason::NoneInitialised, 0, 0,
         1, 0},
        {"cp_init raises another error", {{"KalmoraTest.InitOther", "Other"}}, true,
         NoComponentReason::NoneInitialised, 0, 0, 1, 0},
        {"cp_init asks to be unloaded", {{"KalmoraTest.Unload", "Unload"}}, true, NoComponentReason::NoneLoaded, 0, 1,
         0, 0},
        {"one good plug-in and one bad entry", {{"KalmoraTest.Alpha", "Alpha"}, {"KalmoraTest.Beta", ""}}, false,
         NoComponentReason::NoneRegistered, 1, 0, 0, 1},
        {"a plug-in without DisplayName is counted but kept", {{"KalmoraTest.Minimal", "Minimal"}}, false,
         NoComponentReason::NoneRegistered, 0, 1, 0, 1},
        {"two control entries of one name", {{"KalmoraTest.Alpha", "Same"}, {"KalmoraTest.Beta", "Same"}}, false,
         NoComponentReason::NoneRegistered, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removePlugins();
        // Makes the key exist even for the row without entries, so that row tests an empty list of
        // plug-ins. If the key is already there, the call just opens it.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Kalmora\\Plugins", 0, nullptr, 0, KEY_WRITE, nullptr,
                        nullptr, nullptr);
        for (const auto& entry : c.entries) addPlugin(entry.progId, entry.controlName);
        auto& window = loadWindow();
        EXPECT_EQ(window.NoPlugins(), c.noPlugins);
        // The reason has a meaning only when there is nothing to show. The rows with a plug-in
        // carry NoneRegistered as a filler that is not compared.
        if (c.noPlugins) {
            EXPECT_EQ(window.ReasonForNoComponent(), c.reason);
        }
        EXPECT_EQ(window.PluginsRegistryErrors(), c.registryErrors);
        EXPECT_EQ(window.ComponentsNotLoaded(), c.notLoaded);
        EXPECT_EQ(window.ComponentsNotInitialized(), c.notInitialised);
        EXPECT_EQ(window.Plugins().size(), std::size_t(c.plugins));
        // The window is unloaded without questions and destroyed before the next row changes the
        // registry and loads another one.
        window.unloadWithoutAsking();
        window_.reset();
    }
}

// The plug-in itself loads, but its NoNode setting keeps the tree empty. An empty tree is treated
// like a failed installation, and no plug-in becomes current.
TEST_F(ShellTest, PluginsThatAddNoNodeLeaveNothingToShow) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    setBehaviour("Alpha", "NoNode", 1);
    auto& window = loadWindow();
    EXPECT_TRUE(window.NoPlugins()) << "an empty tree is no plug-in to show, not a window without one";
    EXPECT_EQ(window.ReasonForNoComponent(), NoComponentReason::NoneCorrectlyInstalled);
    EXPECT_EQ(window.currentPlugin(), nullptr);
}

// The names run against the order of registration: Zulu is added first and Bravo second, yet Bravo
// sorts first and becomes current. Only the top level is sorted.
TEST_F(ShellTest, TheFirstTopLevelNodeInTextOrderChoosesTheCurrentPlugin) {
    addPlugin("KalmoraTest.Alpha", "Zulu");
    addPlugin("KalmoraTest.Beta", "Bravo");
    auto& window = loadWindow();
    ASSERT_NE(window.currentPlugin(), nullptr);
    EXPECT_EQ(window.currentPlugin()->name(), "Bravo");
    auto* top = window.NavigationTree()->topLevelItem(0);
    EXPECT_EQ(top->text(0), "Bravo");
    EXPECT_TRUE(top->isExpanded());
    EXPECT_EQ(window.NavigationTree()->currentItem(), top);
    EXPECT_EQ(top->childCount(), 2);
    EXPECT_EQ(top->child(0)->text(0), "One") << "children keep the order the plug-in gave";
    // isVisible() is true only if the parents are shown too, so this also needs a visible window.
    // Of the two plug-ins just the current one shows.
    EXPECT_TRUE(window.currentPlugin()->isVisible());
    EXPECT_FALSE(window.pluginNamed("Zulu")->isVisible());
}

TEST_F(ShellTest, ThePluginFillsMenusToolbarAndHelpFile) {
    addPlugin("KalmoraTest.Alpha", "Alpha", "/help/alpha.html", 10);
    auto& window = loadWindow();
    ASSERT_FALSE(window.NoPlugins());
    // The file and the topic are joined by a NUL character. The expected value is built from a
    // std::string, since a plain C string would end at the NUL and lose the 10.
    EXPECT_EQ(window.applicationHelpFile(), std::string("/help/alpha.html") + '\0' + "10");
    auto* edit = window.menuArray("mnuEditEntries");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->menuVisible());
    EXPECT_EQ(edit->count(), 3);
    // Members count from 0, so the three entries are an item, a separator at 1 and paste at 2.
    EXPECT_TRUE(edit->member(1).action->isSeparator());
    EXPECT_EQ(edit->member(2).tag, "edit_paste");
    EXPECT_EQ(window.menuArray("mnuPluginAEntries")->menu()->title(), "View");
    std::vector<std::string> keys;
    for (const auto& button : window.toolbarButtons()) keys.push_back(button.key);
    // The keys are compared in order, including the empty one between paste and help.
    EXPECT_EQ(keys, (std::vector<std::string>{"edit_cut", "edit_paste", "", "help_contents"}));
    EXPECT_EQ(window.toolbarButtons()[0].action->toolTip(), "Cut");
    EXPECT_FALSE(window.toolbarButtons()[0].action->icon().isNull()) << "the theme's edit-cut icon";
    EXPECT_EQ(window.windowTitle().toStdString(), translated("pace&link"));
}

TEST_F(ShellTest, TheStartUpTellsWhyNoPluginCanBeShown) {
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* key;
    } cases[] = {
        {"nothing registered", {}, "Noinstalledcomponentswerefound"},
        {"none initialised", {{"KalmoraTest.InitOther", "Other"}}, "Componentscouldbeinitialised"},
        {"none correctly installed", {{"KalmoraTest.Alpha", ""}}, "NoComponetsinstalled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removePlugins();
        for (const auto& entry : c.entries) addPlugin(entry.progId, entry.controlName);
        // Made anew in each round, so the one message expected below belongs to this row alone.
        platform::ModalCapture capture;
        EXPECT_EQ(start(), nullptr);
        ASSERT_EQ(capture.seen().size(), 1u);
        EXPECT_EQ(capture.seen()[0].text.toStdString(), translated(c.key));
        EXPECT_EQ(capture.seen()[0].title.toStdString(), translated("pace&link"));
        // The splash counts here too: a start that ends with a message must have removed it as
        // well.
        EXPECT_FALSE(anyShellWindowLeft());
    }
}

TEST_F(ShellTest, BadRegistryEntriesBesideAGoodPluginAreCounted) {
    // The two rounds cover the singular and the plural text. With bad == 1 only Beta lacks a
    // control name and the message starts with "1 "; with bad == 2 Minimal lacks one too, giving
    // "2 " and the other text.
    for (int bad : {1, 2}) {
        removePlugins();
        addPlugin("KalmoraTest.Alpha", "Alpha");
        addPlugin("KalmoraTest.Beta", "");
        if (bad == 2) addPlugin("KalmoraTest.Minimal", "");
        platform::ModalCapture capture;
        auto* window = start();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(capture.seen().size(), 1u);
        EXPECT_EQ(capture.seen()[0].text.toStdString(),
                  std::to_string(bad) + " " +
                      translated(bad == 1 ? "componentisnotcorrectlyinstalled" : "componentsarenotcorrectlyinstalled"));
        startup_->window->unloadWithoutAsking();
        // Destroying the Startup lets the next round start; while it lived, that start could be
        // taken for a second instance.
        startup_.reset();
    }
}

TEST_F(ShellTest, WithoutTranslationSettingsTheProgramEndsSilently) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis");
    // A good plug-in is registered, so a missing one cannot be why the start ends. The failure
    // shows in the debug output and not in a message box.
    addPlugin("KalmoraTest.Alpha", "Alpha");
    EXPECT_EQ(start(), nullptr);
    EXPECT_TRUE(modals().empty());
    EXPECT_TRUE(debug_->contains("Borealis - Kalmora - Glossor initialization failed\n"));
    EXPECT_FALSE(anyShellWindowLeft());
}

TEST_F(ShellTest, AnotherRunningKalmoraIsToldOnceAndLeftAlone) {
    // The test holds the named mutex itself and so plays the other instance. The start has to
    // notice it before any plug-in is created, which the missing cp_init line proves.
    HANDLE other = CreateMutexA(nullptr, TRUE, "Global\\Mutex_Kalmora");
    addPlugin("KalmoraTest.Alpha", "Alpha");
    EXPECT_EQ(start(), nullptr);
    ASSERT_EQ(modals().size(), 1u);
    EXPECT_EQ(modals()[0].text.toStdString(), translated("OrvalithAlreadyRunning"));
    EXPECT_TRUE(debug_->contains("Error -2147219504 caught: Previous instance is running"));
    EXPECT_FALSE(anyShellWindowLeft());
    EXPECT_THAT(lines(), Not(Contains(HasSubstr("cp_init")))) << "no plug-in was created";
    // Without this the name would stay taken, and later starts in the same process would be
    // refused.
    CloseHandle(other);
}

namespace {

// Fails as late as load() can: the base class has finished loading when the error is raised, so
// the start-up has a complete window to clean up.
class FailingWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    void load() override {
        MainWindow::load();
        throw views::RuntimeError(5, "Invalid procedure call or argument");
    }
};

}  // namespace

TEST_F(ShellTest, AnErrorInTheMiddleOfTheStartLeavesNoWindowAndNoLock) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    startup_ = std::make_unique<Startup>();
    StartupEnvironment environment;
    environment.mousePresent = [] { return true; };
    environment.screenSize = [] { return QSize(1280, 1024); };
    // The start-up builds its window through this function, which is how the failing one gets in.
    // The mouse and screen answers are fixed, so the machine running the test does not matter.
    environment.makeMainWindow = [](const Translation& t, const CommandLineArguments& c) {
        return std::make_unique<FailingWindow>(t, c);
    };
    EXPECT_EQ(startup_->Main("", environment), nullptr) << "no loop may run for a window that was never shown";
    EXPECT_EQ(startup_->window, nullptr);
    EXPECT_FALSE(anyShellWindowLeft());
    // The failed Startup must be gone before the second start, which then shows that the lock went
    // with it.
    startup_.reset();

    auto* next = start();
    EXPECT_NE(next, nullptr) << "the next start is not told that Kalmora runs";
    EXPECT_TRUE(modals().empty());
}

// RefuseQuit is a trap: a plug-in asked to quit would refuse and leave a Quit line. The single
// message box is the one that explains why nothing can be shown.
TEST_F(ShellTest, WhenNoPluginCanBeShownNoneIsAskedToQuit) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    setBehaviour("Alpha", "NoNode", 1);
    setBehaviour("Alpha", "RefuseQuit", 1);
    EXPECT_EQ(start(), nullptr);
    EXPECT_FALSE(anyShellWindowLeft());
    EXPECT_THAT(lines(), Not(Contains(HasSubstr("Quit"))));
    EXPECT_EQ(modals().size(), 1u);
}
