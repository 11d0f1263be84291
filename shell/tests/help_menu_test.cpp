// The Help menu built from the plug-ins' XML, and its entries' help calls.
#include "ShellFixture.h"
#include "platform/htmlhelp.h"

using namespace kalmora;
using namespace kalmoratest;

namespace {

// Stores help menu XML as plug-in behaviour, loads a window, and checks the menu built from it and
// the help requests its entries make. A plug-in with usable XML gets submenus, whose headers count
// from 1; one without it, or whose XML fails, gets a plain entry, and those count from 0. An
// entry's tag carries the help file and, if there is one, the context after a zero character, and
// triggering the entry turns that tag into a request. The XML has to be stored before
// loadWindow(), which builds the menu.
const std::string kPluginMenu =
    "<MENU><ITEM name=\"Alpha\" helpfile=\"\" helpcontext=\"0\" id=\"1\">"
    "<ITEM name=\"Directories\" helpfile=\"/help/directories.html\" helpcontext=\"20\" id=\"2\"/>"
    "<ITEM name=\"Registration\" helpfile=\"/help/pairing.html\" helpcontext=\"52\" id=\"3\"/>"
    "</ITEM></MENU>";

// Builds the expected tag for an entry with a context. The zero is added as a char and counts in
// the length: "/help/beta.html" with "7" gives 17 characters.
std::string nul(const std::string& file, const std::string& context) { return file + '\0' + context; }

}  // namespace

TEST_F(ShellTest, APluginsXmlBecomesASubmenuAndOtherPluginsGetOneEntry) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Beta", "Beta", "/help/beta.html", 7);
    setBehaviour("Alpha", "XmlHelpMenu", kPluginMenu);
    setBehaviour("Beta", "DisplayName", "Beta plug-in");
    auto& window = loadWindow();
    auto& help = window.helpMenu();
    EXPECT_TRUE(help.header(1).submenu->menuAction()->isVisible());
    EXPECT_EQ(help.header(1).submenu->title(), "Alpha");
    // An empty help file with a context still gets the separating zero, so the tag is not empty.
    EXPECT_EQ(help.header(1).tag, nul("", "0"));
    auto& items = help.items(1);
    ASSERT_EQ(items.count(), 2);
    EXPECT_EQ(items.member(0).tag, nul("/help/directories.html", "20"));
    EXPECT_EQ(items.member(1).tag, nul("/help/pairing.html", "52"));
    EXPECT_TRUE(items.member(1).action->isVisible());
    EXPECT_FALSE(help.header(2).submenu->menuAction()->isVisible());
    auto& entries = help.entries();
    EXPECT_EQ(entries.member(0).action->text(), "Beta plug-in");
    // Beta has no XML, so file and context come from its registry entry, in the same tag form.
    EXPECT_EQ(entries.member(0).tag, nul("/help/beta.html", "7"));

    // Only context 52 is refused. The first entry makes one request and the second two, the
    // refused one and its fallback, which gives three.
    platform::HtmlHelpCapture capture([](const platform::HelpRequest& r) { return r.data != 52; });
    items.member(0).action->trigger();
    items.member(1).action->trigger();
    const auto requests = capture.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].file, "/help/directories.html");
    EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(requests[0].data, 20u);
    EXPECT_EQ(requests[2].command, HH_DISPLAY_TOPIC) << "a context without a page falls back to the default topic";
}

TEST_F(ShellTest, DeeperLevelsJoinTheSubmenuAndAFailureHalfWayLeavesTheNextPluginWhole) {
    addPlugin("KalmoraTest.Alpha", "Alpha");
    addPlugin("KalmoraTest.Beta", "Beta");
    // The item "No tag" lacks the helpfile attribute and stops the build there: B is already in
    // the submenu, and "Never" is not reached.
    setBehaviour("Alpha", "XmlHelpMenu",
                 "<MENU><ITEM name=\"A\" helpfile=\"a.html\"><ITEM name=\"B\" helpfile=\"b.html\"/>"
                 "<ITEM name=\"No tag\"/><ITEM name=\"Never\" helpfile=\"n.html\"/></ITEM></MENU>");
    // The menu has just one level below a header, so Level 2 and Level 3 become neighbours in
    // items(2), in document order.
    setBehaviour("Beta", "XmlHelpMenu",
                 "<MENU><ITEM name=\"Top\" helpfile=\"t.html\"><ITEM name=\"Level 2\" helpfile=\"l2.html\">"
                 "<ITEM name=\"Level 3\" helpfile=\"l3.html\"/></ITEM></ITEM></MENU>");
    auto& window = loadWindow();
    auto& help = window.helpMenu();
    EXPECT_EQ(help.items(1).count(), 1) << "entries made before the failure stay";
    EXPECT_EQ(help.entries().member(0).action->text(), "Alpha") << "the plain entry after the failure";
    EXPECT_EQ(help.header(2).submenu->title(), "Top");
    ASSERT_EQ(help.items(2).count(), 2);
    EXPECT_EQ(help.items(2).member(1).action->text(), "Level 3");
    // Without a helpcontext attribute the tag is the file alone, with no zero character after it.
    EXPECT_EQ(help.items(2).member(1).tag, "l3.html");
    // Alpha's build broke off at a nested level, yet the depth is back at zero, and Beta's "Top"
    // got a header of its own.
    EXPECT_EQ(help.state().depth, 0);
    EXPECT_TRUE(debug_->contains("Kalmora->frmMain->AddXMLMenu err:0x00002328,src:frmMain.AddXMLMenuItems->frmMain.AddXMLMenuItems->"
                                 "frmMain.AddXMLMenuItems->frmMain.AddXMLMenuItem"));

    platform::HtmlHelpCapture capture;
    help.items(2).member(1).action->trigger();
    ASSERT_EQ(capture.requests().size(), 1u);
    EXPECT_EQ(capture.requests()[0].command, HH_DISPLAY_TOC) << "an entry without a context opens the contents";
}

TEST_F(ShellTest, EmptyOrBrokenXmlGivesThePlainEntry) {
    // No text at all, text that is not well-formed, and well-formed XML with another root element.
    for (const char* xml : {"", "<MENU><ITEM", "<OTHER/>"}) {
        removePlugins();
        addPlugin("KalmoraTest.Alpha", "Alpha", "/help/alpha.html");
        setBehaviour("Alpha", "XmlHelpMenu", xml);
        auto& window = loadWindow();
        EXPECT_EQ(window.helpMenu().entries().member(0).action->text(), "Alpha") << xml;
        EXPECT_EQ(window.helpMenu().entries().member(0).tag, "/help/alpha.html") << xml;
        EXPECT_FALSE(window.helpMenu().header(1).submenu->menuAction()->isVisible()) << xml;
        // The old window has to go before the next round changes the plug-in entries and loads
        // another one into the same fixture.
        window.unloadWithoutAsking();
        window_.reset();
    }
}

TEST_F(ShellTest, TwelveSubmenusDoNotFit) {
    std::string xml = "<MENU>";
    // Each top-level item takes a header. The first eleven fit and stay in the menu; the twelfth
    // fails, and the plug-in gets its plain entry besides.
    for (int i = 1; i <= 12; ++i) xml += "<ITEM name=\"S" + std::to_string(i) + "\" helpfile=\"s.html\"/>";
    xml += "</MENU>";
    addPlugin("KalmoraTest.Alpha", "Alpha");
    setBehaviour("Alpha", "XmlHelpMenu", xml);
    auto& window = loadWindow();
    EXPECT_EQ(window.helpMenu().header(11).submenu->title(), "S11");
    EXPECT_EQ(window.helpMenu().entries().member(0).action->text(), "Alpha");
    // Running out of submenus affects the help menu alone; the plug-in itself still counts as
    // loaded.
    EXPECT_FALSE(window.NoPlugins());
}
