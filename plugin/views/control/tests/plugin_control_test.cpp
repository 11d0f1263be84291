// The plug-in control's side of the shell contract, driven late-bound by a
// recording host: the tree nodes of cp_init, the words of cp_action, the
// menus and toolbar of each page, the help menu's XML and the small members.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ABServerObject.h"
#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/PellionParts.h"
#include "control/RegistrationPage.h"
#include "QtTestApp.h"
#include "RecordingHost.h"
#include "control/wlanxvk.h"

#include <QCoreApplication>
#include <QWidget>
#include "platform/modal.h"
#include "platform/registry.h"

namespace pellion {
namespace {

using platform::ComPtr;
using platform::Variant;

// The address-book server as far as the control's initialisation needs it.
class StubServer final : public platform::ComObject<dirvex::IABServer> {
public:
    // Clears the out pointer before failing, so a caller that looks at it despite the result code
    // finds null and not a stray value.
    HRESULT get_Providers(BSTR, dirvex::IABProviders** result) override {
        if (result) *result = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // No name resolves and Invoke finds no member, so this stub can be created and held but not
    // driven late-bound.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Makes a new stub for each request and ignores the outer object, so aggregation is not supported.
class StubServerFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override {
        // The temporary drops its own reference at the end of the statement; the one
        // QueryInterface adds keeps the stub alive for the caller. If the interface is not
        // supported, the stub goes with the temporary.
        return platform::makeObject<StubServer>()->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Keeps the stub's class registered for as long as this object lives. A test without one has no
// address-book server to create, which is what the cannot-initialise test relies on.
class ServedServer {
public:
    ServedServer() {
        // The class table holds its own reference to the factory, so the temporary may go at once.
        // REGCLS_MULTIPLEUSE lets one registration answer repeated creations.
        CoRegisterClassObject(dirvex::CLSID_ABServer, platform::makeObject<StubServerFactory>().get(),
                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    }
    ~ServedServer() { CoRevokeClassObject(cookie_); }

private:
    DWORD cookie_ = 0;
};

// The control's own test parts: panes without a logic (they load nothing),
// the page's own loading dialog, a wizard that opens nothing and the empty
// registration page.
PellionParts testParts() {
    PellionParts parts;
    // The function must be set even though it returns null: a control refuses an empty function,
    // while a null logic only gives a pane that loads nothing.
    parts.directoryPage.paneLogic = [](DirectoryView&, DirectoryListView&) { return std::unique_ptr<PaneLogic>(); };
    parts.directoryPage.deviceListsLoader = deviceListsLoadingDialog();
    parts.directoryPage.distributorWizard = [](QWidget*, const DistributorWizardArguments&) {};
    parts.registrationPage = [](QWidget* parent) { return new RegistrationPage(parent); };
    return parts;
}

// One module for the whole test program, made on first use. Its lock count therefore spans all
// controls made here, and a check for 0 holds only when the controls of earlier tests have been
// released.
platform::ServerModule& testModule() {
    static platform::ServerModule module("PellionTest", {});
    return module;
}

ComPtr<wlanxvk> makeControl() { return platform::makeObject<wlanxvk>(testModule(), testParts()); }

// Builds a node key: the plug-in's name, a NUL, then the word. key(u"Directories") has 7 + 1 + 11
// = 19 code units. The NUL is pushed on its own because a string built from a literal pointer
// would end at it.
std::u16string key(std::u16string_view word) {
    std::u16string text = u"Pellion";
    text.push_back(u'\0');
    return text.append(word);
}

// Gives each test a served stub server, a recording host and a new control that is not yet
// initialised; tests that need the nodes and pages call init() first.
class PluginControl : public testing::Test {
protected:
    void SetUp() override {
        control_ = makeControl();
        control_->area().resize(900, 600);
    }
    // Releases the control while the host and the server registration still exist, then empties
    // the global server pointer. That pointer outlives the fixture, so a server left in it would
    // be seen by the next test, and the failed-initialisation test expects none.
    void TearDown() override {
        control_.reset();
        goABServer().reset();
    }

    // Passes the method and property-get flags together, so one helper serves both cp_action and a
    // property such as HelpFile. It returns the raw result code, which lets tests check for
    // failures too.
    HRESULT call(const char* member, const std::vector<Variant>& arguments = {}, VARIANT* result = nullptr) {
        return platform::invokeByName(control_.get(), member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments,
                                      result);
    }
    HRESULT init() {
        Variant node;
        Variant nodeRef;
        // The third argument of cp_init is an output: the control writes the top node through this
        // pointer into node.
        nodeRef.vt = VT_BYREF | VT_VARIANT;
        nodeRef.pvarVal = &node;
        HRESULT result = call("cp_init", {Variant(host_.form()), Variant(u"Pellion"), nodeRef});
        // nodeRef only borrows the address of node, so it is emptied once the call is over and
        // nothing can follow the pointer during clean-up.
        nodeRef.vt = VT_EMPTY;
        // The type is checked before the union is read; a control that returned no object leaves
        // returnedNode_ null.
        returnedNode_ = node.vt == VT_DISPATCH ? node.pdispVal : nullptr;
        return result;
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its own
    // checks.
    void action(const char16_t* word) { ASSERT_EQ(call("cp_action", {Variant(word)}), S_OK); }
    // Turns the recorded buttons into comparable text: key, " (off)" when disabled, then the tool
    // tip in brackets. A disabled edit_cut with the tip Cut reads "edit_cut (off) [Cut]".
    std::vector<std::string> toolbar() const {
        std::vector<std::string> keys;
        for (const auto& button : host_.buttons) {
            // A button of this style becomes a bare bar, and its object is not consulted.
            if (button.style == 3) {
                keys.push_back("|");
                continue;
            }
            keys.push_back(button.key + (button.object->flag("Enabled") ? "" : " (off)") + " [" +
                           platform::utf16ToUtf8(button.object->text("ToolTipText")) + "]");
        }
        return keys;
    }

    // Members are destroyed in reverse order, so the registration declared first outlasts the
    // host, the control and the returned node.
    ServedServer server_;
    test::RecordingHost host_;
    ComPtr<wlanxvk> control_;
    ComPtr<IDispatch> returnedNode_;
};

TEST_F(PluginControl, InitAddsTheTopNodeAndItsTwoPagesWithTheirKeys) {
    ASSERT_EQ(init(), S_OK);
    // Has to stop the test on failure, because the checks below index the first three nodes.
    ASSERT_EQ(host_.nodes.size(), 3u);
    EXPECT_EQ(host_.nodes[0].key, key(u"HideControls"));
    EXPECT_EQ(host_.nodes[0].text, platform::utf8ToUtf16(test::PhonesCaption));
    EXPECT_EQ(host_.nodes[0].relativeKey, u"");
    EXPECT_EQ(host_.nodes[0].relationship, 0) << "the top node has no relationship";
    EXPECT_EQ(host_.nodes[1].key, key(u"Directories"));
    EXPECT_EQ(host_.nodes[1].text, u"Directories");
    EXPECT_EQ(host_.nodes[2].key, key(u"Registration"));
    EXPECT_EQ(host_.nodes[2].text, u"Registration");
    for (int child : {1, 2}) {
        EXPECT_EQ(host_.nodes[child].relativeKey, key(u"HideControls"));
        EXPECT_EQ(host_.nodes[child].relationship, 4);
    }
    // Compares object identity: the node handed back must be the very object the host created for
    // the top entry, not an equal one.
    EXPECT_EQ(returnedNode_.get(), static_cast<IDispatch*>(host_.nodes[0].object.get())) << "nodePlugin by reference";
    EXPECT_EQ(control_->currentView(), PluginView::None);
    EXPECT_TRUE(host_.buttons.empty()) << "nothing is shown before a node word arrives";
    EXPECT_TRUE(goABServer());

    Variant name;
    ASSERT_EQ(call("ControlName", {}, &name), S_OK);
    EXPECT_EQ(name.toText(), u"Pellion");
}

TEST(PluginControlParts, AControlWithAPartMissingIsNotMadeAndSaysWhichPart) {
    struct Case {
        const char* part;
        std::function<void(PellionParts&)> remove;
    };
    const Case cases[] = {
        {"pane logic", [](PellionParts& p) { p.directoryPage.paneLogic = nullptr; }},
        {"device lists loader", [](PellionParts& p) { p.directoryPage.deviceListsLoader = nullptr; }},
        {"distributor wizard", [](PellionParts& p) { p.directoryPage.distributorWizard = nullptr; }},
        {"registration page", [](PellionParts& p) { p.registrationPage = nullptr; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a complete set, so exactly one part is missing and the message
        // must name that one.
        PellionParts parts = testParts();
        c.remove(parts);
        try {
            platform::makeObject<wlanxvk>(testModule(), parts);
            ADD_FAILURE() << "a control was made without its " << c.part;
        } catch (const std::invalid_argument& missing) {
            EXPECT_NE(std::string(missing.what()).find(c.part), std::string::npos) << missing.what();
        }
        // The constructor threw, so no control exists to release a lock later; any lock taken on
        // the way must already have been given back.
        EXPECT_EQ(testModule().lockCount(), 0) << "the control that was not made holds no lock on the library";
    }
    // The counter-check: with all parts present the same construction succeeds, so the refusals
    // above come from the removed part.
    EXPECT_NO_THROW(makeControl());
}

// Uses no fixture, and so no ServedServer, which makes the creation of the server fail.
TEST(PluginControlInit, WithoutTheAddressBookServerInitRaisesCannotInitialise) {
    // Answers each dialog at once without running it, so the error report cannot block the test,
    // and keeps it for the check at the end.
    platform::ModalCapture reports([](QDialog&) { return 1; });
    ComPtr<wlanxvk> control = makeControl();
    test::RecordingHost host;
    Variant node;
    HRESULT result = platform::invokeByName(control.get(), "cp_init", DISPATCH_METHOD,
                                            {Variant(host.form()), Variant(u"Pellion"), node});
    // Pins the number itself as well as the constant: a changed constant would still match its own
    // name but not the value the host receives.
    EXPECT_EQ(result, hr(0x800407D0));
    EXPECT_EQ(result, PluginCannotInitialise);
    EXPECT_EQ(platform::takeErrorDescription(), u"The address-book server cannot be created.");
    EXPECT_TRUE(host.nodes.empty());
    EXPECT_FALSE(goABServer());
    ASSERT_EQ(reports.seen().size(), 1u) << "the user is told why";
    EXPECT_EQ(reports.seen()[0].title, "Pellion.ocx");
}

TEST_F(PluginControl, ActionWordsShowPagesAndWrongCaseDoesNothing) {
    ASSERT_EQ(init(), S_OK);
    struct Row {
        const char16_t* word;
        PluginView view;
        std::vector<std::string> helpCalls;
    };
    // The rows run in order on one control, so each expected view builds on the rows before. After
    // "Registration", "no_such_word" must leave Registration showing. Where the view could not
    // change anyway, as with "directories" after "Directories", the empty list of help calls shows
    // that the page was not shown again.
    const std::vector<Row> rows = {
        {u"Directories", PluginView::Directory, {"form.sethelpfile()", "form.sethelpid(20)"}},
        {u"directories", PluginView::Directory, {}},
        {u"DIRECTORIES", PluginView::Directory, {}},
        {u"Registration", PluginView::Registration, {"form.sethelpfile()", "form.sethelpid(52)"}},
        {u"registration", PluginView::Registration, {}},
        {u"tree_mainitem", PluginView::Registration, {}},
        {u"no_such_word", PluginView::Registration, {}},
        {u"help_contents", PluginView::Registration, {}},
        {u"HideControls", PluginView::None, {}},
        {u"hidecontrols", PluginView::None, {}},
        {u"Directories", PluginView::Directory, {"form.sethelpfile()", "form.sethelpid(20)"}},
        {u"edit_copy", PluginView::Directory, {}},
        {u"view_preview", PluginView::Directory, {}},
        {u"View_Preview", PluginView::Directory, {}},
    };
    for (const Row& row : rows) {
        // Cleared for each word, so the help calls found below belong to this row alone.
        host_.log().clear();
        action(row.word);
        const std::string word = platform::utf16ToUtf8(row.word);
        EXPECT_EQ(control_->currentView(), row.view) << word;
        std::vector<std::string> help;
        // Keeps only the lines that begin with the help prefix; other host calls made while a page
        // is shown do not matter here.
        for (const std::string& line : host_.log())
            if (line.rfind("form.sethelp", 0) == 0) help.push_back(line);
        EXPECT_EQ(help, row.helpCalls) << word;
    }
}

// Stricter than the table above: it starts with no page showing and demands that the host is not
// called at all.
TEST_F(PluginControl, WrongCaseLeavesEverythingAlone) {
    ASSERT_EQ(init(), S_OK);
    for (const char16_t* word : {u"directories", u"REGISTRATION", u"Edit_Cut", u"view_Preview", u"Hidecontrols"}) {
        host_.log().clear();
        action(word);
        EXPECT_TRUE(host_.log().empty()) << platform::utf16ToUtf8(word);
        EXPECT_EQ(control_->currentView(), PluginView::None);
    }
}

TEST_F(PluginControl, DirectoryPageToolbarAndMenus) {
    ASSERT_EQ(init(), S_OK);
    action(u"Directories");
    const std::vector<std::string> expected = {
        "file_distributors (off) [Distributors...]",
        "|",
        "edit_cut (off) [Cut]",
        "edit_copy (off) [Copy]",
        "edit_paste (off) [Paste]",
        "|",
        "edit_deleteselection (off) [Delete selection]",
        "edit_undelete (off) [Undelete]",
        "|",
        "view_preview (off) [Preview]",
        "|",
        "help_contents [Help]",
    };
    // Without panes that load, both device lists end unloaded: the page keeps
    // the commands disabled (the load disabled them all).
    EXPECT_EQ(toolbar(), expected);
    EXPECT_TRUE(host_.toolbar->has("ImageList"));

    // Entries read caption|key|state, so "-||on" is a separator: a dash as caption, no key,
    // enabled.
    EXPECT_EQ(host_.visibleEntries("mnufileentries"),
              (std::vector<std::string>{"Distributors...|file_distributors|off", "-||on"}));
    EXPECT_TRUE(host_.menus["mnuedit"]->flag("Visible"));
    EXPECT_EQ(host_.visibleEntries("mnuEditEntries"),
              (std::vector<std::string>{"Cut|edit_cut|off", "Copy|edit_copy|off", "Paste|edit_paste|off", "-||on",
                                        "Delete selection|edit_deleteselection|off",
                                        "Undelete|edit_undelete|off"}));
    EXPECT_TRUE(host_.menus["mnuplugina"]->flag("Visible"));
    EXPECT_EQ(host_.menus["mnuplugina"]->text("Caption"), u"View");
    EXPECT_EQ(host_.visibleEntries("mnuPluginAEntries"),
              (std::vector<std::string>{"Preview|view_preview|off"}));
    test::saveScreenshot(control_->area(), "plugin-directory-page");
}

TEST_F(PluginControl, RegistrationPageLeavesOnlyHelpAndTheCutEntry) {
    ASSERT_EQ(init(), S_OK);
    // Goes through the directory page first, so there are menu entries and buttons for the
    // registration page to take away.
    action(u"Directories");
    action(u"Registration");
    EXPECT_EQ(toolbar(), (std::vector<std::string>{"help_contents [Help]"}));
    EXPECT_TRUE(host_.visibleEntries("mnufileentries").empty());
    // One member remains although no entry is visible: the array is cut back to its first member,
    // and that one is hidden.
    EXPECT_EQ(host_.menuArrays["mnufileentries"].members.size(), 1u) << "member 1 unloaded";
    EXPECT_TRUE(host_.menus["mnuedit"]->flag("Visible")) << "the host hides the Edit menu";
    EXPECT_EQ(host_.visibleEntries("mnuEditEntries"), (std::vector<std::string>{"Cut|edit_cut|off"}));
    // Of the six entries the directory page loads, only the first is left, and unlike the one in
    // the File menu it stays visible.
    EXPECT_EQ(host_.menuArrays["mnueditentries"].members.size(), 1u);
    EXPECT_FALSE(host_.menus["mnuplugina"]->flag("Visible"));
    EXPECT_FALSE(control_->area().Directories->isVisible());
}

// The page's long operations dispatch messages while they wait, so a host
// command can arrive while a page command runs (a click queued before the
// page's dialog showed): it runs when that command has ended, never inside
// it, and the host's toolbar is built once for the page it asked for.
TEST_F(PluginControl, AHostCommandArrivingWhileAPageCommandRunsRunsAfterIt) {
    ASSERT_EQ(init(), S_OK);
    action(u"Directories");
    // The reference is used again after the page has been left and shown once more, so the test
    // depends on the page and its logic surviving a change of view.
    DVLogic& page = *control_->area().Directories->mLogic;
    std::vector<PluginView> during;
    // The lambda stands for a page command in progress. The host's calls made inside it answer
    // S_OK at once, but their effect waits until the lambda returns.
    page.commands.run([&] {
        action(u"Registration");
        during.push_back(control_->currentView());
        ASSERT_EQ(call("Deactivate"), S_OK);
        action(u"Directories");
        during.push_back(control_->currentView());
    });
    EXPECT_EQ(during, (std::vector<PluginView>{PluginView::Directory, PluginView::Directory}))
        << "nothing of the later commands ran inside the first";
    // The waiting commands ran in order of arrival: Registration, Deactivate, Directories. Any
    // other order would end on a different page or on none.
    EXPECT_EQ(control_->currentView(), PluginView::Directory) << "the host's last word holds";
    const std::vector<std::string> keys = toolbar();
    // A toolbar built again without clearing the earlier one would show the Help button more than
    // once.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "help_contents [Help]"), 1);
    EXPECT_FALSE(page.commands.busy());
}

TEST_F(PluginControl, DirectoriesTwiceRebuildsMenusAndToolbarOnce) {
    ASSERT_EQ(init(), S_OK);
    action(u"Directories");
    const auto firstToolbar = toolbar();
    const auto firstEdit = host_.visibleEntries("mnuEditEntries");
    action(u"Directories");
    EXPECT_EQ(toolbar(), firstToolbar);
    EXPECT_EQ(host_.visibleEntries("mnuEditEntries"), firstEdit);
    // Cut, Copy, Paste, the separator, Delete selection and Undelete make six; entries loaded a
    // second time on top of the first would raise the count.
    EXPECT_EQ(host_.menuArrays["mnueditentries"].members.size(), 6u);
}

TEST_F(PluginControl, HideControlsAndDeactivateEndWithNoPage) {
    ASSERT_EQ(init(), S_OK);
    action(u"Directories");
    action(u"HideControls");
    EXPECT_EQ(control_->currentView(), PluginView::None);
    EXPECT_TRUE(host_.buttons.empty());
    EXPECT_FALSE(host_.menus["mnuplugina"]->flag("Visible"));
    // Shows a page again, so that Deactivate has something to take down and is tested apart from
    // HideControls.
    action(u"Registration");
    ASSERT_EQ(call("Deactivate"), S_OK);
    EXPECT_EQ(control_->currentView(), PluginView::None);
    EXPECT_TRUE(host_.buttons.empty());
}

TEST_F(PluginControl, SmallMembers) {
    ASSERT_EQ(init(), S_OK);
    Variant result;
    // Both values are exact in binary, so the float, its double copy and the later comparison
    // agree without a tolerance.
    float width = 123.5f, height = 77.25f;
    Variant widthRef, heightRef;
    widthRef.vt = heightRef.vt = VT_BYREF | VT_R8;
    double w = width, h = height;
    widthRef.byref = &w;
    heightRef.byref = &h;
    ASSERT_EQ(call("GetVisibleSize", {widthRef, heightRef}, &result), S_OK);
    // The references point at local doubles; they are emptied as soon as the call is over, like
    // nodeRef in init().
    widthRef.vt = heightRef.vt = VT_EMPTY;
    EXPECT_EQ(result.vt, VT_BOOL);
    // The member answers False and leaves both sizes as the caller passed them.
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    for (const char* member : {"DragOver", "DragDrop"}) {
        // Emptied before each call, so a result left by the previous member cannot satisfy the
        // check.
        result.clear();
        ASSERT_EQ(call(member, {Variant(u"Directories"), Variant(u"abc"), Variant(LONG{1}), Variant(LONG{0})}, &result),
                  S_OK);
        EXPECT_EQ(result.toLong(-1), 0) << member;
    }
    result.clear();
    ASSERT_EQ(call("Version", {}, &result), S_OK);
    EXPECT_EQ(result.toText(), u"1.0");
    result.clear();
    ASSERT_EQ(call("DisplayName", {}, &result), S_OK);
    EXPECT_EQ(result.toText(), platform::utf8ToUtf16(test::PhonesCaption));
    ASSERT_EQ(platform::invokeByName(control_.get(), "HelpFile", DISPATCH_PROPERTYPUT, {Variant(u"/help/x.html")}),
              S_OK);
    result.clear();
    ASSERT_EQ(call("HELPFILE", {}, &result), S_OK) << "names are matched without regard to case";
    EXPECT_EQ(result.toText(), u"/help/x.html");
    for (const char* member : {"SetMenu", "SetToolbar", "BeforeShow"})
        EXPECT_EQ(call(member, {Variant(true)}), S_OK) << member;
    // These names must be refused with this exact code, which tells a late-bound caller that the
    // member does not exist, as opposed to one that failed.
    for (const char* member : {"Quit", "NodeExpand"}) EXPECT_EQ(call(member), DISP_E_MEMBERNOTFOUND) << member;
}

TEST_F(PluginControl, TheWindowGoesIntoTheHostsAreaAndIsLetGoBeforeTheEnd) {
    ASSERT_EQ(init(), S_OK);
    // A local of the test body, destroyed before TearDown runs. A Qt parent deletes its children,
    // so the control's window must have left this widget by then; DestroyWidget below sees to
    // that.
    QWidget pluginArea;
    pluginArea.resize(640, 480);
    auto widgetPart = control_.as<IQtControl>();
    ASSERT_TRUE(widgetPart);
    QWidget* window = nullptr;
    ASSERT_EQ(widgetPart->CreateWidget(&pluginArea, &window), S_OK);
    // The window is the area the control already owns, placed under the host's widget, and not a
    // new widget.
    ASSERT_EQ(window, &control_->area());
    EXPECT_EQ(window->parentWidget(), &pluginArea);
    EXPECT_TRUE(window->isHidden()) << "the host shows it";
    action(u"Directories");
    window->setGeometry(pluginArea.rect());
    window->show();
    pluginArea.show();
    // Lets Qt deliver the pending show, resize and layout events before the geometry is read.
    QCoreApplication::processEvents();
    // The page fills its parent, which fills the host's area, so both rectangles are 0, 0, 640 x
    // 480.
    EXPECT_EQ(control_->area().Directories->geometry(), pluginArea.rect());
    test::saveScreenshot(pluginArea, "plugin-in-host-area");

    ASSERT_EQ(widgetPart->DestroyWidget(), S_OK);
    EXPECT_TRUE(pluginArea.findChildren<QWidget*>().isEmpty());
    EXPECT_FALSE(goABServer()) << "the server goes with the window";
    // With its window gone the control refuses even a valid word, so a host must not send commands
    // after DestroyWidget.
    EXPECT_EQ(call("cp_action", {Variant(u"Directories")}), E_UNEXPECTED);
}

// Writes one text value under the plug-in's machine-wide key, creating the key when it is absent.
void setMachineText(const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Borealis\\Pellion", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating NUL, as REG_SZ expects: a text of three characters is stored
    // as four bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

TEST_F(PluginControl, HelpMenuXmlIsWrittenWithEscapes) {
    Variant xml;
    // Works without init(): the menu needs neither the host nor the server. This first call must
    // come before the values are written, since it expects empty help files.
    ASSERT_EQ(call("GetXMLHelpMenu", {}, &xml), S_OK);
    EXPECT_EQ(xml.toText(),
              u"<MENU><ITEM name=\"WLAN phones &lt;&amp;&quot;XVK&quot;>\" helpfile=\"\" helpcontext=\"0\" id=\"1\">"
              u"<ITEM name=\"Directories\" helpfile=\"\" helpcontext=\"20\" id=\"0\"/>"
              u"<ITEM name=\"Registration\" helpfile=\"\" helpcontext=\"52\" id=\"2\"/>"
              u"</ITEM></MENU>");

    // Covers the escaping in attribute values: <, & and the double quote are replaced, while > and
    // the apostrophe stay as they are. So dir<&"> becomes dir&lt;&amp;&quot;>.
    setMachineText("DirectoriesHelpFile", "/opt/help/dir<&\">.html");
    // This value supplies the help file of the Registration item, despite its different name.
    setMachineText("PairingHelpFile", "/opt/help/pair'ing.html");
    xml.clear();
    // The same control now answers with the new paths, so the values are read on each call and not
    // kept from the first.
    ASSERT_EQ(call("GetXMLHelpMenu", {}, &xml), S_OK);
    EXPECT_EQ(xml.toText(),
              u"<MENU><ITEM name=\"WLAN phones &lt;&amp;&quot;XVK&quot;>\" helpfile=\"\" helpcontext=\"0\" id=\"1\">"
              u"<ITEM name=\"Directories\" helpfile=\"/opt/help/dir&lt;&amp;&quot;>.html\" "
              u"helpcontext=\"20\" id=\"0\"/>"
              u"<ITEM name=\"Registration\" helpfile=\"/opt/help/pair'ing.html\" helpcontext=\"52\" "
              u"id=\"2\"/>"
              u"</ITEM></MENU>");
}

}  // namespace
}  // namespace pellion
