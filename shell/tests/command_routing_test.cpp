// Every user action on the main window reaches the current plug-in's
// cp_action with its word, after a switch where the node is another's.
#include <QAction>
#include <QMimeData>

#include "HostObjects.h"
#include "ShellSettings.h"
#include "ShellFixture.h"
#include "platform/htmlhelp.h"

using namespace kalmora;
using namespace kalmoratest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Loads a main window with test plug-ins, drives it through the handlers that user actions reach,
// and compares the journal lines the plug-ins write. A test thus sees which plug-in was called,
// with which word and in which order. Plug-in entries go into the registry first, since loading
// the window reads them; after that the current plug-in is the state that decides where a word
// goes. Node clicks may change it, while menu entries and toolbar buttons use it as it stands, so
// the order of actions within a test matters.
class Routing : public ShellTest {
protected:
    // Alpha is registered first and is expected to be current after loading, so any click on a
    // Beta node causes a switch. Failures that should already act during loading have to be set
    // before this call. The check is an EXPECT because ASSERT macros need a function that returns
    // void.
    MainWindow& twoPlugins() {
        addPlugin("KalmoraTest.Alpha", "Alpha", "/help/alpha.html");
        addPlugin("KalmoraTest.Beta", "Beta", "/help/beta.html");
        auto& window = loadWindow();
        EXPECT_EQ(window.currentPlugin()->name(), "Alpha");
        return window;
    }
    // The key is the plug-in's name, a zero character and the word. Adding '\0' as a char keeps
    // the zero in the string; a "\0" literal would add nothing.
    QTreeWidgetItem* node(MainWindow& window, const std::string& plugin, const std::string& word) {
        return window.nodeByKey(plugin + '\0' + word);
    }
    // The plug-in calls that one action caused.
    std::vector<std::string> callsOf(const std::function<void()>& action) {
        // Clearing first drops the lines from loading and from earlier actions. Host traces go
        // too, so a later debug_->contains() sees only what came after this point.
        debug_->clear();
        action();
        return lines();
    }
};

}  // namespace

TEST_F(Routing, NodesMenusAndButtonsHandTheirWordsToTheCurrentPlugin) {
    auto& window = twoPlugins();
    auto trigger = [&](const char* array, int index) { window.menuArray(array)->member(index).action->trigger(); };
    // The steps share one window and build on each other, so they can't be reordered. The second
    // click is silent because the first already handled that node, and the rows after the Beta
    // click expect Beta because that click switched.
    const struct {
        const char* action;
        std::function<void()> run;
        // The complete list in call order; an empty one means that no plug-in was called at all.
        std::vector<std::string> calls;
    } steps[] = {
        {"click a node of the current plug-in", [&] { window.nodeClick(node(window, "Alpha", "One")); },
         {"[plugin Alpha] GetVisibleSize()", "[plugin Alpha] cp_action(One)"}},
        {"click the same node again", [&] { window.nodeClick(node(window, "Alpha", "One")); }, {}},
        {"click a node of the other plug-in", [&] { window.nodeClick(node(window, "Beta", "Two")); },
         {"[plugin Alpha] Deactivate()", "[plugin Beta] SetMenu()", "[plugin Beta] SetToolbar()",
          "[plugin Beta] BeforeShow(True)", "[plugin Beta] HelpFile()", "[plugin Beta] GetVisibleSize()",
          "[plugin Beta] cp_action(Two)"}},
        {"an Edit entry", [&] { trigger("mnuEditEntries", 2); }, {"[plugin Beta] cp_action(edit_paste)"}},
        {"a File entry", [&] { trigger("mnuFileEntries", 0); }, {"[plugin Beta] cp_action(file_Beta)"}},
        {"a plug-in menu entry", [&] { trigger("mnuPluginAEntries", 0); }, {"[plugin Beta] cp_action(view_preview)"}},
        {"a toolbar button", [&] { window.toolbarButtons()[0].action->trigger(); }, {"[plugin Beta] cp_action(edit_cut)"}},
        {"a key the plug-in does not know", [&] { window.toolbarButtonClick("no_such_key"); },
         {"[plugin Beta] cp_action(no_such_key)"}},
        {"the help button stays with the host", [&] { window.toolbarButtonClick("help_contents"); }, {}},
    };
    platform::HtmlHelpCapture help;
    for (const auto& step : steps) EXPECT_THAT(callsOf(step.run), ElementsAreArray(step.calls)) << step.action;
    EXPECT_EQ(window.currentPlugin()->name(), "Beta");
    EXPECT_TRUE(window.pluginNamed("Beta")->isVisible());
    EXPECT_FALSE(window.pluginNamed("Alpha")->isVisible());
    // The menu and toolbar words sent after the Beta click do not replace this one: it stays at
    // the last node handled.
    EXPECT_EQ(window.Action(), "Two");
    // Of all the steps only the help button asks for help, and it uses the file of Beta, which is
    // current by then.
    ASSERT_EQ(help.requests().size(), 1u);
    EXPECT_EQ(help.requests()[0].file, "/help/beta.html");
    EXPECT_EQ(help.requests()[0].command, HH_HELP_CONTEXT);
}

TEST_F(Routing, TheHelpButtonFallsBackToTheDefaultTopic) {
    auto& window = twoPlugins();
    window.SetHelpID(52);
    // The handler answers false to context requests, so the lookup of 52 fails and the host has to
    // make a second request.
    platform::HtmlHelpCapture help([](const platform::HelpRequest& r) { return r.command != HH_HELP_CONTEXT; });
    window.toolbarButtonClick("help_contents");
    ASSERT_EQ(help.requests().size(), 2u);
    EXPECT_EQ(help.requests()[0].data, 52u);
    EXPECT_EQ(help.requests()[1].command, HH_DISPLAY_TOPIC);
}

TEST_F(Routing, ASwitchCompletesWhenTheLeftPluginFailsToDeactivate) {
    // The text lists the calls that fail, separated by commas. twoPlugins() still expects Alpha to
    // be current with these failures in place.
    setBehaviour("Alpha", "Fail", "Deactivate,SetMenu");
    auto& window = twoPlugins();
    const auto calls = callsOf([&] { window.nodeClick(node(window, "Beta", "One")); });
    EXPECT_THAT(calls, ::testing::Contains("[plugin Beta] cp_action(One)"));
    EXPECT_THAT(calls, ::testing::Contains("[plugin Beta] BeforeShow(True)"));
    EXPECT_EQ(window.currentPlugin()->name(), "Beta");
    EXPECT_TRUE(window.pluginNamed("Beta")->isVisible());
    EXPECT_FALSE(window.pluginNamed("Alpha")->isVisible()) << "the plug-in left is hidden";
    EXPECT_EQ(window.applicationHelpFile(), "/help/beta.html");
    EXPECT_EQ(window.menuArray("mnuEditEntries")->count(), 3) << "the new plug-in's menus";
}

TEST_F(Routing, AFailingCommandIsTracedAndTheWindowGoesOn) {
    auto& window = twoPlugins();
    auto& entry = window.menuArray("mnuFileEntries")->member(0);
    // The tag is read when the entry is triggered, so changing it after loading is enough to send
    // another word.
    entry.tag = "raise";
    // Qt does not support exceptions that leave a slot, so the error has to be caught and traced
    // before control returns to the signal.
    EXPECT_NO_THROW(entry.action->trigger());
    EXPECT_TRUE(debug_->contains("Borealis - Kalmora -     Error 5 caught: Test failure in cp_action"));
    EXPECT_NO_THROW(window.nodeClick(node(window, "Alpha", "Two")));
    EXPECT_THAT(lines().back(), HasSubstr("cp_action(Two)"));
}

TEST_F(Routing, APluginThatSelectedANodeKeepsItsClickFromBeingHandled) {
    auto& window = twoPlugins();
    // Selecting the node this way counts as having handled it: the click that follows is treated
    // like a second click on the same node and gives no cp_action.
    window.setSelectedNode(node(window, "Alpha", "Two"));
    EXPECT_TRUE(callsOf([&] { window.nodeClick(node(window, "Alpha", "Two")); }).empty());
}

TEST_F(Routing, ExpandingANodeAsksItsPluginAndNeverSwitches) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Minimal", "Minimal");
    auto& window = loadWindow();
    // This node belongs to Minimal while Alpha is current, so a switch caused by expanding it
    // would show in the check at the end.
    auto* beta = window.nodeByKey(std::string("Minimal") + '\0' + "Home");
    EXPECT_TRUE(callsOf([&] { beta->setExpanded(true); }).empty()) << "a plug-in without NodeExpand: nothing";
    // callsOf() cleared the capture just before the expansion, so this trace can only come from
    // it. It is a host line without the plug-in prefix, which is why the list above is empty.
    EXPECT_TRUE(debug_->contains("Error 438 caught"));
    auto* alpha = window.nodeByKey(std::string("Alpha") + '\0' + "Home");
    // Qt signals an expansion only when the state changes, so the node is collapsed first, outside
    // the recorded action.
    alpha->setExpanded(false);
    EXPECT_THAT(callsOf([&] { alpha->setExpanded(true); }), ElementsAre("[plugin Alpha] NodeExpand(Home)"));
    EXPECT_EQ(window.currentPlugin()->name(), "Alpha");
}

TEST_F(Routing, DragOverAndDropReachThePluginUnderThePointer) {
    auto& window = twoPlugins();
    // The window is never shown here, so it is sized and laid out by hand before the node's
    // rectangle is used as the pointer position.
    window.resize(800, 600);
    window.layoutForm();
    debug_->clear();
    QMimeData marker;
    marker.setText("abc");
    auto data = dataObject(&marker);
    auto* target = node(window, "Beta", "Home");
    const QPoint over = window.NavigationTree()->visualItemRect(target).center();
    EXPECT_EQ(window.treeDragOver(data.get(), 1, 0, over), 1);
    EXPECT_EQ(window.dropHighlight(), target);
    // The drop is given no position. Its target is the node that the drag-over before it
    // highlighted, and the highlight is gone afterwards.
    EXPECT_EQ(window.treeDragDrop(data.get(), 1, 0, 1), 1);
    EXPECT_EQ(window.dropHighlight(), nullptr);
    EXPECT_THAT(lines(), ElementsAre("[plugin Beta] DragOver(Home)", "[plugin Beta] DragDrop(Home)"));

    EXPECT_EQ(window.treeDragOver(data.get(), 1, 0, QPoint(5, 590)), 0) << "no node under the pointer";
    EXPECT_EQ(window.dropHighlight(), nullptr);
    // Same point and same node as the accepted drag; only the text differs, so the refusal comes
    // from the data.
    QMimeData other;
    other.setText("not entries");
    EXPECT_EQ(window.treeDragOver(dataObject(&other).get(), 1, 0, over), 0);
}

TEST_F(Routing, ClosingAsksThePluginsInOrderUntilOneRefuses) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Beta", "Beta");
    addPlugin("KalmoraTest.Minimal", "Minimal");
    setBehaviour("Alpha", "RefuseQuit", 1);
    auto& window = loadWindow();
    // The result tells whether closing was cancelled: true leaves the window and its three
    // plug-ins loaded.
    EXPECT_TRUE(window.unloadWindow()) << "cancelled";
    EXPECT_THAT(lines(), ::testing::Not(::testing::Contains("[plugin Beta] Quit()")));
    EXPECT_EQ(window.Plugins().size(), 3u);
    HKEY key = nullptr;
    // Saving would have created this key, so the open must fail; key then stays null and there is
    // nothing to close.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\Kalmora", 0, KEY_READ, &key), 0) << "nothing saved";

    setBehaviour("Alpha", "RefuseQuit", 0);
    EXPECT_FALSE(window.unloadWindow());
    EXPECT_TRUE(window.Plugins().empty());
    // The saved setting names the plug-in that was current when the window closed.
    EXPECT_EQ(GeneralSettings().LoadSettings(), "Alpha");
}

TEST_F(Routing, ASwitchClearsTheStandardMenusDownToExit) {
    // With Beta's SetMenu failing, nothing refills the menus, and what the switch itself cleared
    // stays visible to the checks.
    setBehaviour("Beta", "Fail", "SetMenu");
    auto& window = twoPlugins();
    auto* file = window.menuArray("mnuFileEntries");
    // Entries 1 to 3 join entry 0. After the switch the count is 1: the added ones are unloaded,
    // while entry 0 stays and is only hidden.
    for (int index = 1; index <= 3; ++index) {
        file->load(index);
        MenuArray::setCaption(file->member(index), "Entry " + std::to_string(index));
    }
    window.nodeClick(node(window, "Beta", "One"));
    EXPECT_EQ(file->count(), 1);
    EXPECT_FALSE(file->member(0).action->isVisible());
    QStringList visible;
    // A separator's action has no text, so it is written as a dash; otherwise a visible one would
    // be hard to tell from an empty entry.
    for (QAction* action : file->menu()->actions())
        if (action->isVisible()) visible << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(visible, QStringList{QString::fromStdString(translated("Exit"))}) << "the separator above Exit is hidden";
    EXPECT_TRUE(file->menuVisible());
    EXPECT_FALSE(window.menuArray("mnuEditEntries")->menuVisible());
    EXPECT_FALSE(window.menuArray("mnuPluginAEntries")->menuVisible());
}

TEST_F(Routing, AKeyMissingFromTheTranslationFileShowsAsQuestionMarkAndKey) {
    Translation translation;
    // The file has to be loaded first: the default-constructed object at the end answers "?Exit"
    // although the file has that key.
    ASSERT_TRUE(translation.InitializeTranslation());
    EXPECT_EQ(translation.TranslateKey("NoSuchKey"), u"?NoSuchKey");
    EXPECT_EQ(platform::utf16ToUtf8(translation.TranslateKey("Exit")), translated("Exit"));
    EXPECT_EQ(Translation().TranslateKey("Exit"), u"?Exit") << "without a client";
}

namespace {

TEST_F(Routing, ASeparatorIsALineWhoseCaptionStillReadsAsTheDash) {
    auto& window = twoPlugins();
    auto* edit = window.menuArray("mnuEditEntries");
    const int index = edit->upperBound() + 1;
    edit->load(index);
    MenuArray::setCaption(edit->member(index), "-");
    EXPECT_TRUE(edit->member(index).action->isSeparator());
    EXPECT_TRUE(edit->member(index).action->text().isEmpty()) << "a style draws a separator's text as a heading";
    EXPECT_EQ(edit->member(index).caption, "-");
    // The same member goes back to a normal entry, so setCaption() has to undo the separator state
    // as well as set it.
    MenuArray::setCaption(edit->member(index), "Cut");
    EXPECT_FALSE(edit->member(index).action->isSeparator());
    EXPECT_EQ(edit->member(index).action->text(), "Cut");
}

TEST_F(Routing, TheToolbarKeepsItsHeightWhetherAPageHasButtonsOrNone) {
    auto& window = twoPlugins();
    window.show();
    window.clearToolbar();
    // Layout changes are carried out by posted events; without this the height read next could be
    // one from before the toolbar was cleared.
    QApplication::processEvents();
    const int empty = window.SymbolBar()->height();
    window.addToolbarButton(1, "edit_copy", "Copy", 0, "");
    QApplication::processEvents();
    EXPECT_EQ(window.SymbolBar()->height(), empty) << "the window's contents move on a page switch";
    window.clearToolbar();
    QApplication::processEvents();
    EXPECT_EQ(window.SymbolBar()->height(), empty);
    window.hide();
}

}  // namespace
