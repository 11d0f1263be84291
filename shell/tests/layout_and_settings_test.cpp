// The shell's plain rules: layout arithmetic, splitter clamps, scroll bars,
// settings and their defaults, the command line, the start-up checks.
#include <gtest/gtest.h>

#include "CommandLineArguments.h"
#include "Extra.h"
#include "Layout.h"
#include "MainWindow.h"
#include "PluginRegistry.h"
#include "ShellSettings.h"
#include "common/VBGoodies.h"

using namespace kalmora;

// Drives the shell's rules mostly through tables of cases, each carrying a name or input that is
// printed when it fails. The layout, command-line and start-up checks call the code directly with
// numbers or text. The settings and plug-in tests go through stored registry values instead: they
// write, then read back through a new object, so nothing remembered in the writing object can hide
// a fault in storage. Those that expect defaults at the beginning need a store without earlier
// values.
TEST(SplitterDrag, ClampsAtBothEdgesAndFollowsThePointerBetween) {
    // Pointer 180 is 30 past the old dragX of 150, so the tree grows from 80 to 110 and the
    // splitter stays 4 to its right. At the edges the width is held at 4 and at 600 - 8 = 592, and
    // dragX becomes clientLeft plus that width, 104 or 692, rather than the pointer's position.
    const double W = 600, clientLeft = 100;
    const struct {
        const char* name;
        double pointer;
        SplitterState expected;
        bool moved;
    } cases[] = {
        {"within", 180, {110, 114, 180}, true},
        {"no move", 150, {80, 84, 150}, false},
        {"far left", 0, {4, 8, 104}, true},
        {"far right", 2000, {592, 596, 692}, true},
    };
    for (const auto& c : cases) {
        // splitterStep changes the state in place, so each case starts from a fresh one.
        SplitterState state{80, 84, 150};
        EXPECT_EQ(splitterStep(state, c.pointer, clientLeft, W), c.moved) << c.name;
        EXPECT_EQ(state.treeWidth, c.expected.treeWidth) << c.name;
        EXPECT_EQ(state.splitterLeft, c.expected.splitterLeft) << c.name;
        EXPECT_EQ(state.dragX, c.expected.dragX) << c.name;
    }
}

TEST(FormLayout, TheTreeKeepsItsWidthAndTheAreaNeverGoesNegative) {
    // The plug-in area gets what is left: 800 - 204 = 596 wide and 600 - 30 = 570 high. The
    // splitter fills the 4 between 200 and 204.
    auto parts = formLayout(30, 800, 600, 200, 204);
    EXPECT_EQ(parts.tree, (Box{0, 30, 200, 570}));
    EXPECT_EQ(parts.pluginArea, (Box{204, 30, 596, 570}));
    EXPECT_EQ(parts.splitter, (Box{200, 30, 4, 570}));
    // Here the subtraction would give 150 - 204 = -54 and 20 - 30 = -10, and both must come out as
    // 0.
    parts = formLayout(30, 150, 20, 200, 204);
    EXPECT_EQ(parts.pluginArea.width, 0);
    EXPECT_EQ(parts.tree.height, 0);
}

TEST(FitPlugin, ScrollBarsAndSizeGripFollowTheDeclaredSize) {
    // A visible bar takes 255 from the other direction, leaving 2745. A plug-in 3100 wide needs
    // the horizontal bar; a height of 2700 still fits in 2745, but 2900 does not and brings the
    // vertical bar too. The maxima are then 3100 - 2745 = 355 and 2900 - 2745 = 155. With the
    // horizontal bar alone the full width counts, so its maximum is 100.
    const double area = 3000, bar = 255;
    const struct {
        const char* name;
        bool declared;
        double w, h;
        bool hsb, vsb, grip;
        double width, height;
        int hsbMax, vsbMax;
    } cases[] = {
        {"no size declared: fills the area", false, 9000, 9000, false, false, false, 3000, 3000, 0, 0},
        {"smaller: stretched", true, 1000, 1000, false, false, false, 3000, 3000, 0, 0},
        {"100 wider and 100 shorter: the horizontal bar only", true, 3100, 2700, true, false, false, 3100, 3000, 100,
         0},
        {"100 wider, the bar makes it too short: both", true, 3100, 2900, true, true, true, 3100, 3000, 355, 155},
        {"larger than 32767 twips: the whole layout", true, 50000, 45000, true, true, true, 50000, 45000, 47255,
         42255},
    };
    for (const auto& c : cases) {
        const auto fit = fitPlugin(c.declared, c.w, c.h, area, area, bar, bar);
        EXPECT_EQ(fit.hsbVisible, c.hsb) << c.name;
        EXPECT_EQ(fit.vsbVisible, c.vsb) << c.name;
        EXPECT_EQ(fit.gripVisible, c.grip) << c.name;
        EXPECT_EQ(fit.width, c.width) << c.name;
        EXPECT_EQ(fit.height, c.height) << c.name;
        // The maximum of a hidden bar is left unchecked; the table's 0 for it is a filler.
        if (c.hsb) {
            EXPECT_EQ(fit.hsbMaximum, c.hsbMax) << c.name;
        }
        if (c.vsb) {
            EXPECT_EQ(fit.vsbMaximum, c.vsbMax) << c.name;
        }
        if (c.grip) {
            EXPECT_EQ(fit.grip.left, fit.vsb.left) << c.name;
        }
    }
}

TEST(CommandLine, OnlyShowComponentIsReadAndAnUnknownOptionEndsAtAWord) {
    // Options are matched with exact case, and a repeated option takes its last value. A bare word
    // where an option is expected ends the reading: after "/other word" the later /show-component
    // is ignored, while "/other" directly followed by it is skipped over.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/show-component Directory", "Directory"},
        {"  \t/show-component\tDirectory  ", "Directory"},
        {"/show-component Directory /other", "Directory"},
        {"/show-component A /show-component B", "B"},
        {"/other word /show-component Directory", ""},
        {"/other /show-component Directory", "Directory"},
        {"/SHOW-COMPONENT Directory", ""},
        {"/show-component", ""},
        {"/", ""},
        {"word /show-component Directory", ""},
    };
    for (const auto& [line, value] : cases) {
        CommandLineArguments arguments;
        arguments.ParseCommandLine(line);
        EXPECT_EQ(arguments.ShowComponentValue(), value) << line;
        // The flag follows the value, so /show-component without a word after it counts as not
        // given.
        EXPECT_EQ(arguments.ShowComponent(), *value != '\0') << line;
    }
}

namespace {

// Plants a raw value past SaveSettings, so that LoadPositions and LoadSettings can be given values
// such as a width of -1. The parameter is signed for that reason.
void writeGeometry(const char* name, std::int32_t value) {
    platform::UniqueKey key;
    views::CreateUserKey("Software\\Norvane\\Kalmora\\Geometry", 0, KEY_ALL_ACCESS, *key.out());
    views::WriteRegDword(key, name, value);
}

}  // namespace

TEST(GeometrySettings, DefaultsOnFirstStartAndForValuesThatNoLongerFit) {
    const double screenW = 19200, screenH = 14400;
    auto position = GeometrySettings().LoadPositions(screenW, screenH);
    // The default place is a tenth of the screen in from the left and top, and six tenths of its
    // size: 19200 gives 1920 and 11520, 14400 gives 1440 and 8640.
    EXPECT_EQ(position.left, 1920);
    EXPECT_EQ(position.top, 1440);
    EXPECT_EQ(position.width, 11520);
    EXPECT_EQ(position.height, 8640);
    double tree = 0;
    // Starts as Maximized, and the tree width as 0, so that the defaults below can only come from
    // LoadSettings.
    WindowState state = WindowState::Maximized;
    GeometrySettings().LoadSettings(tree, state, 800);
    EXPECT_EQ(tree, 200);
    EXPECT_EQ(state, WindowState::Normal);

    // This leaves 59 twips on the screen, one too few, so Left falls back to its default. Top is
    // judged separately and is kept with 30 left.
    writeGeometry("Left", 19200 - 59);
    writeGeometry("Top", 14400 - 30);
    writeGeometry("Width", -1);
    // Equal to the client width passed to LoadSettings below, which already counts as too wide.
    writeGeometry("NavigationTreeWidth", 800);
    writeGeometry("WindowState", 1);
    position = GeometrySettings().LoadPositions(screenW, screenH);
    EXPECT_EQ(position.left, 1920) << "keeps 60 twips on the screen";
    EXPECT_EQ(position.top, 14400 - 30);
    EXPECT_EQ(position.width, 11520);
    GeometrySettings().LoadSettings(tree, state, 800);
    EXPECT_EQ(tree, 200) << "at least the client width";
    EXPECT_EQ(state, WindowState::Normal) << "a window closed minimised opens normal";
}

TEST(GeometrySettings, AMaximisedWindowKeepsItsLastNormalPlace) {
    GeometrySettings().SaveSettings(150.5, WindowState::Normal, {300, 450, 9000.5, 6001.5});
    // Saving while maximised updates the tree width and state but not the stored place, so the 0,
    // 0 given here must not replace 300.
    GeometrySettings().SaveSettings(170, WindowState::Maximized, {0, 0, 19200, 14400});
    const auto position = GeometrySettings().LoadPositions(19200, 14400);
    EXPECT_EQ(position.left, 300);
    EXPECT_EQ(position.width, 9000) << "a half goes to the even neighbour";
    EXPECT_EQ(position.height, 6002);
    double tree = 0;
    WindowState state{};
    GeometrySettings().LoadSettings(tree, state, 800);
    EXPECT_EQ(tree, 170);
    EXPECT_EQ(state, WindowState::Maximized);
}

TEST(GeneralSettings, TheSelectedPluginReadsBackWholeUpTo255Characters) {
    EXPECT_EQ(GeneralSettings().LoadSettings(), "");
    const std::string name(255, 'n');
    GeneralSettings().SaveSettings(name);
    EXPECT_EQ(GeneralSettings().LoadSettings(), name);
    // At 256 characters the read gives the empty default, neither a shortened name nor the earlier
    // one.
    GeneralSettings().SaveSettings(name + "x");
    EXPECT_EQ(GeneralSettings().LoadSettings(), "") << "too long for the buffer: the default";
}

TEST(PluginRegistry, TheHelpTextOfEachEntry) {
    const struct {
        const char* name;
        const char* helpFile;  // null: no value
        bool contextAsDword;
        bool contextAsText;
        // With both values present, the help text is the file, a null and the context in decimal.
        // The context counts only when stored as a DWORD and when the file is not empty.
        std::string expected;
    } cases[] = {
        {"file and context", "plugin.chm", true, false, std::string("plugin.chm") + '\0' + "10"},
        {"context without file", nullptr, true, false, ""},
        {"context with an empty file", "", true, false, ""},
        {"context written as text", "plugin.chm", false, true, "plugin.chm"},
        {"file alone", "plugin.chm", false, false, "plugin.chm"},
    };
    for (const auto& c : cases) {
        platform::UniqueKey key;
        const std::string path = std::string("Software\\Norvane\\Kalmora\\Plugins\\") + c.name;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
        // The size of 2 includes the terminating null. A ControlName stored as text is needed
        // here, or QueryPluginValues would return false as it does for the last key below.
        RegSetValueExA(key, "ControlName", 0, REG_SZ, reinterpret_cast<const BYTE*>("C"), 2);
        if (c.helpFile)
            RegSetValueExA(key, "HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.helpFile),
                           DWORD(std::strlen(c.helpFile) + 1));
        if (c.contextAsDword) views::WriteRegDword(key, "HelpContextID", 10);
        if (c.contextAsText) RegSetValueExA(key, "HelpContextID", 0, REG_SZ, reinterpret_cast<const BYTE*>("10"), 3);
        std::string control, help;
        EXPECT_TRUE(Plugins().QueryPluginValues(key, control, help)) << c.name;
        EXPECT_EQ(help, c.expected) << c.name;
    }
    platform::UniqueKey key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Kalmora\\Plugins\\NoName", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, key.out(), nullptr);
    views::WriteRegDword(key, "ControlName", 1);
    std::string control, help;
    EXPECT_FALSE(Plugins().QueryPluginValues(key, control, help)) << "a ControlName of another type";
}

TEST(StartupChecks, SystemsScreensAndNodeKeys) {
    const struct {
        DWORD platform, major, minor;
        const char* servicePack;
        bool supported;
    } systems[] = {
        {0, 3, 10, "", false},  {1, 4, 0, "", false},      {1, 4, 10, "", false}, {1, 4, 10, " A ", true},
        {1, 4, 90, "", true},   {2, 4, 0, "", false},      {2, 5, 0, "", true},   {2, 6, 1, "Service Pack 1", true},
        {3, 1, 0, "", true},
    };
    for (const auto& s : systems)
        EXPECT_EQ(isSupportedOperatingSystem({s.major, s.minor, 0, s.platform, s.servicePack}), s.supported)
            << s.platform << " " << s.major << "." << s.minor;
    EXPECT_TRUE(isSupportedOperatingSystem(GetOSVersion())) << "this system";
    EXPECT_TRUE(CheckScreenResolution(800, 600));
    EXPECT_FALSE(CheckScreenResolution(799, 600));
    EXPECT_FALSE(CheckScreenResolution(800, 599));

    // The key is split at the first null, and anything from a second null on is dropped, so "rest"
    // appears in neither part.
    const std::pair<std::string, std::pair<std::string, std::string>> keys[] = {
        {"", {"", ""}},
        {"Alpha", {"Alpha", ""}},
        {std::string("Alpha") + '\0' + "Directories", {"Alpha", "Directories"}},
        {std::string("Alpha") + '\0' + "One" + '\0' + "rest", {"Alpha", "One"}},
    };
    for (const auto& [key, parts] : keys) {
        // Filled beforehand so that a missing part must be cleared: for "Alpha" alone, second has
        // to become empty and not stay "y".
        std::string first = "x", second = "y";
        MainWindow::SplitNodeKey(key, first, second);
        EXPECT_EQ(first, parts.first);
        EXPECT_EQ(second, parts.second);
    }
}
