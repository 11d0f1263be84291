/*
 * Puts the directory page and the registration page into a host shell and answers the host's
 * late-bound calls. cp_init loads the pages, creates the address-book server and adds the tree
 * nodes; cp_action then receives words that either choose a page or run an editing command. Pages
 * change in ShowView, which takes away the menus and buttons of the page being left, sets up the
 * next one and records it in mlngCurrentView. The menu and toolbar objects are handed to the
 * directory page's DVLogic, and terminate() undoes the connection to the server.
 */
#include "control/wlanxvk.h"

#include <pugixml.hpp>

#include <sstream>

#include "ABServerObject.h"
#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/Help.h"
#include "control/RegistrationPage.h"
#include "control/SharedModules.h"
#include "ToolbarImages.h"
#include "control/Translation.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "logic/ReportError.h"
#include "logic/WLANViewLogic.h"
#include "common/ErrorResult.h"
#include "common/RuntimeError.h"

namespace pellion {
namespace {

constexpr const char* ObjectName = "wlanxvk";
constexpr const char* PluginSection = "Pellion";
constexpr LONG DirectoriesHelpContext = 20;
constexpr LONG RegistrationHelpContext = 52;

// The numbers run from 1 for cp_init to 16 for SetToolbarDirectory. A late-bound caller may keep
// an id it has looked up, so new members belong at the end.
enum : DISPID {
    Id_cp_init = 1,
    Id_cp_action,
    Id_Deactivate,
    Id_HelpFile,
    Id_GetVisibleSize,
    Id_SetMenu,
    Id_settoolbar,
    Id_BeforeShow,
    Id_DragOver,
    Id_DragDrop,
    Id_ControlName,
    Id_DisplayName,
    Id_Version,
    Id_GetXMLHelpMenu,
    Id_SetMenuDirectory,
    Id_SetToolbarDirectory,
};

platform::Variant variantOf(const std::u16string& value) { return platform::Variant(value); }

// Converts the argument by Automation's rules, so the number 5 arrives as "5". A value that cannot
// become text gives an empty string.
std::u16string argumentText(const VARIANT* argument) {
    platform::Variant converted;
    if (FAILED(VariantChangeType(&converted, argument, 0, VT_BSTR))) return {};
    // The length comes from SysStringLen and not from the terminator, so a null inside the text
    // survives. A null BSTR stands for an empty string and has length 0.
    return platform::Bstr(std::u16string_view(converted.bstrVal ? converted.bstrVal : u"",
                                              SysStringLen(converted.bstrVal)))
        .wide();
}

// Returns a borrowed pointer: no reference is added. One level of by-reference variant is
// unwrapped before the type is tested, and an argument that holds no object gives null.
IDispatch* argumentObject(const VARIANT* argument) {
    const VARIANT* value = argument;
    if (value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
    if (value->vt == VT_DISPATCH) return value->pdispVal;
    if (value->vt == (VT_BYREF | VT_DISPATCH)) return *value->ppdispVal;
    return nullptr;
}

HRESULT setText(VARIANT* result, const std::u16string& value) {
    if (result) {
        VariantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = platform::Bstr(value).detach();
    }
    return S_OK;
}

// A by-reference argument of the host receives an object.
void setByRef(VARIANT* argument, IDispatch* object) {
    // The slot's old content is released before it is overwritten, and the new object gets a
    // reference that belongs to the slot. An argument that is not by reference is left alone.
    if (argument->vt == (VT_BYREF | VT_VARIANT)) {
        VariantClear(argument->pvarVal);
        argument->pvarVal->vt = VT_DISPATCH;
        argument->pvarVal->pdispVal = object;
        if (object) object->AddRef();
    } else if (argument->vt == (VT_BYREF | VT_DISPATCH)) {
        if (*argument->ppdispVal) (*argument->ppdispVal)->Release();
        *argument->ppdispVal = object;
        if (object) object->AddRef();
    }
}

// Joins control name and word with a null character: "abc" and "Directories" give 3 + 1 + 11 = 15
// characters. The null is pushed as a single character because appending it as a C string would
// add nothing.
std::u16string nodeKey(const std::u16string& controlName, std::u16string_view word) {
    std::u16string key = controlName;
    key.push_back(u'\0');
    key.append(word);
    return key;
}

// A member array of the host's menus: its members are loaded, unloaded and
// reached by index.
class MenuArray {
public:
    MenuArray(const HostObject& form, const char* name) : array_(form.getObject(name)) {}
    HostObject item(LONG index) const { return array_.getObject("Item", {platform::Variant(index)}); }
    // The entry has to be loaded before it can be fetched by its index; a failure in either step
    // throws.
    HostObject load(LONG index) const {
        array_.call("Load", {platform::Variant(index)});
        return item(index);
    }
    void unload(LONG index) const { array_.call("Unload", {platform::Variant(index)}); }

private:
    HostObject array_;
};

void setEntry(const HostObject& entry, const std::u16string& caption, const char* tag) {
    entry.put("Caption", variantOf(caption));
    entry.put("Visible", platform::Variant(true));
    // A null tag leaves the entry's tag as it is. The tags in use are the same words that
    // cp_action compares.
    if (tag) entry.put("tag", platform::Variant(tag));
}

}  // namespace

// --- the control's window ----------------------------------------------------

PluginArea::PluginArea(const PellionParts& parts, QWidget* parent) : QWidget(parent) {
    // The check comes first because the factory below is called without a test of its own.
    requireParts(parts);
    setObjectName("wlanxvk");
    Directories = new DirectoryView(parts.directoryPage, this);
    // Both pages get this widget as parent, so Qt deletes them with it. They stay hidden until
    // ShowView picks one.
    Pairing = parts.registrationPage(this);
    Directories->hide();
    Pairing->hide();
}

void PluginArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPages();
}

// Both pages always fill the whole area, the hidden one too, so a page has its size before it is
// shown. ResizeSelf is called directly because setGeometry sends no resize event when the size has
// not changed.
void PluginArea::layoutPages() {
    Directories->setGeometry(rect());
    Pairing->setGeometry(rect());
    Directories->ResizeSelf();
}

// --- the control -------------------------------------------------------------

wlanxvk::wlanxvk(platform::ServerModule& module, const PellionParts& parts)
    : DispatchObject([] { return views::resultOfCurrentError(u"Pellion"); }),
      lock_(module),
      area_(new PluginArea(parts)) {
    // The members capture this, so they must not be called after the control is gone.
    addMembers();
}

wlanxvk::~wlanxvk() {
    // terminate() works on the directory page, so it has to run before the area is deleted.
    terminate();
    delete area_.data();
}

// Leaves the directory page when it is shown and lets the address-book
// server go; runs once, when the host lets the window go or at the end.
void wlanxvk::terminate() {
    guarded({ObjectName, "UserControl_Terminate"}, [&] {
        DVLogic* logic = area_ ? area_->Directories->mLogic.get() : nullptr;
        // DestroyWidget and the destructor both lead here, and bQuitting keeps a second pass from
        // deactivating the page again. Deactivate runs while the server and the localisation
        // provider are still in place; both are let go afterwards.
        if (logic && !logic->bQuitting && mlngCurrentView == PluginView::Directory) logic->Deactivate();
        goABServer().reset();
        if (logic) {
            logic->molocalisationprovider.reset();
            logic->bQuitting = true;
        }
    });
}

// A null out pointer gives E_POINTER. The out value is set to null before anything else can fail,
// so a caller never reads an old pointer. Once the area is gone the answer is E_UNEXPECTED.
HRESULT wlanxvk::CreateWidget(QWidget* parent, QWidget** widget) {
    if (!widget) return E_POINTER;
    *widget = nullptr;
    if (!area_) return E_UNEXPECTED;
    area_->hide();
    area_->setParent(parent);
    *widget = area_.data();
    return S_OK;
}

HRESULT wlanxvk::DestroyWidget() {
    terminate();
    delete area_.data();
    return S_OK;
}

HRESULT wlanxvk::cp_init(IDispatch* frmshell, const std::u16string& strControlName, VARIANT* nodePlugin) {
    // A return inside the guarded lambda leaves only the lambda, so the failure code has to travel
    // out through this variable.
    HRESULT outcome = S_OK;
    guarded({ObjectName, "cp_init"}, [&] {
        mstrDirectoriesHelpFile = machineSetting(PluginSection, "DirectoriesHelpFile", "");
        mstrPairingHelpFile = machineSetting(PluginSection, "PairingHelpFile", "");
        DirectoryView& page = *area_->Directories;
        // mLogic is dereferenced right after this call, so load() has to come first.
        page.load();
        page.mLogic->setregfoldernameforplugin(PluginSection);
        page.mLogic->bHasBothPCAndDevice = false;
        // Without the address-book server the plug-in has nothing to show:
        // the host is told so, and leaves the plug-in out.
        platform::ComPtr<dirvex::IABServer> server;
        const HRESULT created = CoCreateInstance(dirvex::CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER,
                                                 dirvex::IABServer::iid, server.putVoid());
        if (FAILED(created) || !server) {
            // The error description is taken straight after the failed creation, before another
            // call can replace it. It goes into the report, while the host's error carries only
            // the plain sentence.
            const std::string reason = platform::utf16ToUtf8(platform::takeErrorDescription());
            views::report(views::RuntimeError(PluginCannotInitialise,
                                              "The address-book server cannot be created. " + reason, "Pellion.wlanxvk"),
                          {ObjectName, "cp_init"});
            outcome = platform::reportError(PluginCannotInitialise, IID_IDispatch, u"Pellion.wlanxvk",
                                            u"The address-book server cannot be created.");
            return;
        }
        // The server is shared through goABServer(), from which ShowView passes it to the view
        // logics. It is stored only once the creation has succeeded.
        goABServer() = server;
        page.mLogic->ClipNotEmpty = false;
        area_->Pairing->load();
        // From here on the shell can be called. A failed server creation returns before this line,
        // so no node is added to the host's tree in that case.
        mfrmShell = HostObject(platform::ComPtr<IDispatch>(frmshell));
        mstrControlName = strControlName;
        const HostObject nodes = mfrmShell.getObject("NavigationTree").getObject("Nodes");
        // The arguments of Add are relative node, relationship, key and text. Leaving out the
        // first two puts the node at the top level; the two nodes after it name it as their
        // relative and become its children.
        const HostObject top =
            nodes.getObject("Add", {missingArgument(), missingArgument(),
                                    platform::Variant(nodeKey(mstrControlName, u"HideControls")),
                                    platform::Variant(DisplayName())});
        const platform::Variant child(static_cast<LONG>(NodeRelationship::Child));
        nodes.getObject("Add", {platform::Variant(top.get()), child,
                                platform::Variant(nodeKey(mstrControlName, u"Directories")),
                                variantOf(texts().mstrKTL_View_Directories)});
        nodes.getObject("Add", {platform::Variant(top.get()), child,
                                platform::Variant(nodeKey(mstrControlName, u"Registration")),
                                variantOf(texts().mstrRegistration)});
        // The host gets the top node back through its by-reference argument.
        if (nodePlugin) setByRef(nodePlugin, top.get());
        // With no page recorded, the first ShowView has no menus or buttons to remove.
        mlngCurrentView = PluginView::None;
    });
    return outcome;
}

void wlanxvk::cp_action(const std::u16string& word) {
    guarded({ObjectName, "cp_action"}, [&] {
        DirectoryView& page = *area_->Directories;
        DVLogic* logic = page.mLogic.get();
        // The page words come first because ShowView copes with a missing logic itself. The
        // editing words need the logic and are dropped without it, and an unknown word does
        // nothing.
        if (word == u"Directories")
            ShowView(PluginView::Directory);
        else if (word == u"HideControls")
            ShowView(PluginView::None);
        else if (word == u"Registration")
            ShowView(PluginView::Registration);
        else if (!logic)
            return;
        else if (word == u"file_distributors")
            logic->DistributorWizard(mfrmShell);
        else if (word == u"edit_cut")
            logic->MainMenuCutAction();
        else if (word == u"edit_copy")
            logic->MainMenuCopyAction();
        else if (word == u"edit_paste")
            logic->MainMenuPasteAction();
        else if (word == u"edit_deleteselection")
            logic->DeleteSelection();
        else if (word == u"edit_undelete")
            logic->Undelete();
        else if (word == u"view_preview")
            logic->SwitchPreviewsMode();
    });
}

void wlanxvk::Deactivate() {
    guarded({ObjectName, "Deactivate"}, [&] {
        if (DVLogic* logic = area_->Directories->mLogic.get()) {
            // Downloads are cancelled before the logic is deactivated, in the same order that
            // ShowView uses.
            logic->CancelAllPendingDownloads();
            logic->Deactivate();
        }
        ShowView(PluginView::None);
    });
}

void wlanxvk::ShowView(PluginView page) {
    DirectoryView& directories = *area_->Directories;
    RegistrationPage& pairing = *area_->Pairing;
    DVLogic* logic = directories.mLogic.get();
    // mlngCurrentView is written only as the last step, so if a step throws it still names the
    // page being left.
    const PluginView left = mlngCurrentView;
    // The removal also runs when the same page is asked for again. Going from Directory to
    // Directory first unloads the old entries, so SetMenuDirectory does not load indexes that are
    // still in use.
    if (left == PluginView::Directory) {
        ClearToolbarButtons();
        RemoveDirectoryMenus();
    } else if (left == PluginView::Registration) {
        ClearToolbarButtons();
    }
    switch (page) {
        case PluginView::None:
            if (logic) {
                logic->CancelAllPendingDownloads();
                logic->Deactivate();
            }
            directories.hide();
            pairing.Deactivate();
            pairing.hide();
            break;
        case PluginView::Directory:
            // The menu and toolbar come before InitDeviceLists, so the logic already holds their
            // items when the lists are set up.
            SetMenuDirectory();
            SetToolbarDirectory();
            SetPluginHelpFile(mstrDirectoriesHelpFile, DirectoriesHelpContext);
            if (logic) {
                logic->bDeactivating = false;
                // Both view logics are built anew each time the page is shown, so they take the
                // server and the provider as they are now. The PC side accepts two device types,
                // the handset side one.
                auto pcStores = std::make_shared<PCViewLogic>(goABServer());
                pcStores->setlocalisationprovider(logic->molocalisationprovider);
                pcStores->addDeviceType(u"DeviceOutlook");
                pcStores->addDeviceType(u"DeviceWAB");
                auto handsets = std::make_shared<WLANViewLogic>(goABServer());
                handsets->setlocalisationprovider(logic->molocalisationprovider);
                handsets->addDeviceType(u"DeviceWLAN");
                logic->InitViewMode();
                logic->InitDeviceLists(pcStores, handsets);
            }
            // The layout is brought up to date before the page becomes visible, so it does not
            // first appear at an old size.
            area_->layoutPages();
            directories.show();
            pairing.hide();
            // The registration page is told about the switch only if it was the one showing. The
            // None case calls its Deactivate instead.
            if (left == PluginView::Registration) pairing.switchfromplugin();
            break;
        case PluginView::Registration:
            SetRegistrationToolbar();
            SetPluginHelpFile(mstrPairingHelpFile, RegistrationHelpContext);
            if (logic) {
                // The directory page stops its downloads and is deactivated before it is hidden
                // and the registration page takes over.
                logic->CancelAllPendingDownloads();
                logic->Deactivate();
            }
            directories.hide();
            pairing.switchtoplugin();
            pairing.show();
            break;
    }
    mlngCurrentView = page;
}

void wlanxvk::runCommand(std::function<void()> command) {
    // The area and its page are tested before the logic is read, because a command can arrive when
    // they are not there. Of the members added below, cp_action and Deactivate go through here,
    // while cp_init is called directly.
    DVLogic* logic = area_ && area_->Directories ? area_->Directories->mLogic.get() : nullptr;
    if (logic)
        logic->commands.run(std::move(command));
    else
        command();  // before cp_init: no page whose command could be under way
}

// The help file is recorded in three places: mstrHelpFile, which the HelpFile member returns, the
// application's own setting, and the shell. The context goes to the shell alone: 20 for the
// directories, 52 for registration.
void wlanxvk::SetPluginHelpFile(const std::string& helpFile, LONG helpContext) {
    mstrHelpFile = platform::utf8ToUtf16(helpFile);
    setApplicationHelpFile(helpFile);
    mfrmShell.call("setHelpFile", {platform::Variant(mstrHelpFile)});
    mfrmShell.call("sethelpid", {platform::Variant(helpContext)});
}

void wlanxvk::SetMenuDirectory() {
    guarded({ObjectName, "SetMenu"}, [&] {
        // The page must be loaded by now, since both the logic and texts() are used without a null
        // test.
        DVLogic& logic = *area_->Directories->mLogic;
        const MenuArray file(mfrmShell, "mnufileentries");
        // Entry 0 is taken as already present and is only fetched; higher indexes are loaded.
        // RemoveDirectoryMenus relies on the same split.
        const HostObject distributors = file.item(0);
        setEntry(distributors, texts().mstrDistributors3DOTS, "file_distributors");
        const HostObject fileSeparator = file.load(1);
        fileSeparator.put("Enabled", platform::Variant(true));
        fileSeparator.put("Caption", platform::Variant("-"));
        fileSeparator.put("Visible", platform::Variant(true));

        mfrmShell.getObject("mnuEdit").put("Visible", platform::Variant(true));
        const MenuArray edit(mfrmShell, "mnuEditEntries");
        struct EditEntry {
            const std::u16string* caption;
            const char* tag;
        };
        const LocalisationProvider& lp = texts();
        // The place in this table is the index in the host's menu. The entry without a caption, at
        // index 3, becomes the separator, so delete is item 4 and undelete item 5.
        const EditEntry entries[] = {{&lp.mstrCut, "edit_cut"},
                                     {&lp.mstrCopy, "edit_copy"},
                                     {&lp.mstrPaste, "edit_paste"},
                                     {nullptr, nullptr},
                                     {&lp.mstrDeleteSelection, "edit_deleteselection"},
                                     {&lp.mstrUndelete, "edit_undelete"}};
        std::vector<HostObject> items;
        for (LONG index = 0; index < 6; ++index) {
            const HostObject entry = index == 0 ? edit.item(0) : edit.load(index);
            const EditEntry& e = entries[index];
            if (e.caption) {
                setEntry(entry, *e.caption, e.tag);
            } else {
                entry.put("Enabled", platform::Variant(true));
                entry.put("Caption", platform::Variant("-"));
                entry.put("Visible", platform::Variant(true));
            }
            // Each entry's check mark is reset explicitly, the separator's included, so nothing
            // carries over from an earlier use of entry 0.
            entry.put("Checked", platform::Variant(false));
            items.push_back(entry);
        }

        const HostObject pluginMenu = mfrmShell.getObject("mnuPluginA");
        pluginMenu.put("Visible", platform::Variant(true));
        pluginMenu.put("Caption", variantOf(texts().mstrView));
        const HostObject preview = MenuArray(mfrmShell, "mnuPluginAEntries").item(0);
        setEntry(preview, texts().mstrPreview, "view_preview");
        preview.put("Checked", platform::Variant(false));

        // The logic knows these items by position: distributors, cut, copy, paste, delete,
        // undelete, preview and an empty last slot. items[3] is the separator and is left out.
        // SetToolbarDirectory passes its buttons in the same order, and the two lists must stay in
        // step.
        logic.setMainMenuItems({distributors, items[0], items[1], items[2], items[4], items[5], preview, {}});
        distributors.put("Enabled", platform::Variant(logic.bHasBothPCAndDevice));
        // Cut, copy, paste and undelete start disabled; index 4, the delete entry, is not touched
        // here.
        for (std::size_t index : {0u, 1u, 2u, 5u}) items[index].put("Enabled", platform::Variant(false));
    });
}

HostObject wlanxvk::addToolbarButton(const HostObject& buttons, const char* key, const std::u16string& tip) {
    const HostObject button =
        buttons.getObject("Add", {missingArgument(), platform::Variant(key), missingArgument(),
                                  platform::Variant(static_cast<LONG>(ButtonStyle::Default)), platform::Variant(key)});
    button.put("ToolTipText", variantOf(tip));
    return button;
}

void wlanxvk::SetToolbarDirectory() {
    guarded({ObjectName, "SetToolbar"}, [&] {
        DVLogic& logic = *area_->Directories->mLogic;
        const HostObject toolbar = mfrmShell.getObject("SymbolBar");
        // An object property is assigned by reference, hence putRef. It is set before the buttons
        // are added, since they find their images in this list. The temporary pointer gives up its
        // reference when the statement ends, so the toolbar has to hold its own.
        toolbar.putRef("ImageList", makeToolbarImageList().get());
        const HostObject buttons = toolbar.getObject("Buttons");
        const HostObject distributors = addToolbarButton(buttons, "file_distributors", texts().mstrDistributors3DOTS);
        AddToolbarSeparator(toolbar);
        const HostObject cut = addToolbarButton(buttons, "edit_cut", texts().mstrCut);
        const HostObject copy = addToolbarButton(buttons, "edit_copy", texts().mstrCopy);
        const HostObject paste = addToolbarButton(buttons, "edit_paste", texts().mstrPaste);
        AddToolbarSeparator(toolbar);
        const HostObject deleteSelection =
            addToolbarButton(buttons, "edit_deleteselection", texts().mstrDeleteSelection);
        const HostObject undelete = addToolbarButton(buttons, "edit_undelete", texts().mstrUndelete);
        AddToolbarSeparator(toolbar);
        // These four follow whether both a PC and a device are present, so they start disabled
        // after cp_init has set that flag to false. The delete, preview and help buttons are not
        // part of the rule.
        for (const HostObject* button : {&distributors, &cut, &copy, &paste})
            button->put("Enabled", platform::Variant(logic.bHasBothPCAndDevice));
        const HostObject preview = addToolbarButton(buttons, "view_preview", texts().mstrPreview);
        AddToolbarSeparator(toolbar);
        addToolbarButton(buttons, "help_contents", texts().mstrHelp);
        // The order matches setMainMenuItems. The help button is not handed over, because the
        // logic has no slot for it here.
        logic.setToolbarItems({distributors, cut, copy, paste, deleteSelection, undelete, preview, {}});
        undelete.put("Enabled", platform::Variant(false));
    });
}

void wlanxvk::AddToolbarSeparator(const HostObject& toolbar) {
    guarded({ObjectName, "AddToolbarSeparator"}, [&] {
        toolbar.getObject("Buttons").getObject(
            "Add", {missingArgument(), missingArgument(), missingArgument(),
                    platform::Variant(static_cast<LONG>(ButtonStyle::Separator))});
    });
}

void wlanxvk::SetRegistrationToolbar() {
    const HostObject toolbar = mfrmShell.getObject("SymbolBar");
    // The image list is set here again, so this toolbar does not depend on the directory page
    // having been shown before.
    toolbar.putRef("ImageList", makeToolbarImageList().get());
    addToolbarButton(toolbar.getObject("Buttons"), "help_contents", texts().mstrHelp);
}

// Undoes SetMenuDirectory and must run only after it, because entries 1 to 5 have to be loaded to
// be fetched by index.
void wlanxvk::RemoveDirectoryMenus() {
    const MenuArray file(mfrmShell, "mnufileentries");
    const MenuArray edit(mfrmShell, "mnuEditEntries");
    for (LONG index : {0, 1}) file.item(index).put("Visible", platform::Variant(false));
    for (LONG index = 1; index <= 5; ++index) edit.item(index).put("Visible", platform::Variant(false));
    mfrmShell.getObject("mnuPluginA").put("Visible", platform::Variant(false));
    // The entries are hidden first and unloaded afterwards. Entry 0 of both arrays stays loaded,
    // because the next SetMenuDirectory fetches it without loading it.
    file.unload(1);
    for (LONG index = 1; index <= 5; ++index) edit.unload(index);
}

void wlanxvk::ClearToolbarButtons() { mfrmShell.getObject("SymbolBar").getObject("Buttons").call("Clear"); }

std::u16string wlanxvk::DisplayName() {
    // Unlike texts(), this can be asked at any time while the area exists: without a logic or a
    // provider the name is empty.
    const DVLogic* logic = area_->Directories->mLogic.get();
    return logic && logic->molocalisationprovider ? logic->molocalisationprovider->mstrWLANPhonesXVK : std::u16string();
}

// Precondition: the page is loaded and still has its provider, so this must not be called after
// terminate().
LocalisationProvider& wlanxvk::texts() { return *area_->Directories->mLogic->molocalisationprovider; }

// Builds a MENU element with one outer ITEM, id 1, that holds the items for directories, id 0, and
// registration, id 2. The texts come from translate() and the help files from the settings, not
// from the page, so the answer does not depend on cp_init. An exception gives an empty string and
// does not reach the host.
std::u16string wlanxvk::GetXMLHelpMenu() {
    try {
        pugi::xml_document document;
        pugi::xml_node menu = document.append_child("MENU");
        auto item = [](pugi::xml_node parent, const QString& name, const std::string& helpFile, int context,
                       const char* id) {
            pugi::xml_node node = parent.append_child("ITEM");
            // pugixml copies the value, so the temporary UTF-8 buffer needs to live only until the
            // end of the statement.
            node.append_attribute("name") = name.toUtf8().constData();
            node.append_attribute("helpfile") = helpFile.c_str();
            node.append_attribute("helpcontext") = context;
            node.append_attribute("id") = id;
            return node;
        };
        pugi::xml_node outer = item(menu, translate("Directory_UI_WLAN_phones_XVK"), "", 0, "1");
        item(outer, translate("Directory_UI_KTL_View_Directories"),
             machineSetting(PluginSection, "DirectoriesHelpFile", ""), DirectoriesHelpContext, "0");
        item(outer, translate("Directory_UI_Registration"), machineSetting(PluginSection, "PairingHelpFile", ""),
             RegistrationHelpContext, "2");
        std::ostringstream xml;
        // The output is raw, without indentation or an XML declaration; the declaration would name
        // an encoding that no longer fits after the conversion to UTF-16 below.
        document.save(xml, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return platform::utf8ToUtf16(xml.str());
    } catch (...) {
        return {};
    }
}

// --- late binding ------------------------------------------------------------

void wlanxvk::addMembers() {
    using Args = const std::vector<VARIANT*>&;
    members_.add(u"cp_init", Id_cp_init, [this](WORD, Args args, VARIANT*) -> HRESULT {
        if (args.size() != 3) return DISP_E_BADPARAMCOUNT;
        // The third argument goes in unconverted, because cp_init writes the top node back through
        // it.
        return cp_init(argumentObject(args[0]), argumentText(args[1]), args[2]);
    });
    members_.add(u"cp_action", Id_cp_action, [this](WORD, Args args, VARIANT*) -> HRESULT {
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        // The word is converted now and captured by value, because the argument variants belong to
        // the caller and need not outlive this call. The host gets S_OK whatever the command does.
        runCommand([this, word = argumentText(args[0])] { cp_action(word); });
        return S_OK;
    });
    members_.add(u"Deactivate", Id_Deactivate, [this](WORD, Args, VARIANT*) {
        runCommand([this] { Deactivate(); });
        return S_OK;
    });
    members_.add(u"HelpFile", Id_HelpFile, [this](WORD flags, Args args, VARIANT* result) -> HRESULT {
        // One id serves both directions, and the flags tell a write from a read. A write changes
        // only the stored text and does not inform the shell.
        if (flags & DISPATCH_PROPERTYPUT) {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            mstrHelpFile = argumentText(args[0]);
            return S_OK;
        }
        return setText(result, mstrHelpFile);
    });
    members_.add(u"GetVisibleSize", Id_GetVisibleSize, [](WORD, Args, VARIANT* result) {
        // The host then fits the control to its plug-in area.
        if (result) {
            VariantClear(result);
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_FALSE;
        }
        return S_OK;
    });
    // These calls are accepted without effect; ShowView sets up the menus and the toolbar when a
    // page is chosen.
    members_.add(u"SetMenu", Id_SetMenu, [](WORD, Args, VARIANT*) { return S_OK; });
    members_.add(u"settoolbar", Id_settoolbar, [](WORD, Args, VARIANT*) { return S_OK; });
    members_.add(u"BeforeShow", Id_BeforeShow, [](WORD, Args, VARIANT*) { return S_OK; });
    // DragOver and DragDrop share this answer, which reports that no drop takes place.
    auto noDrop = [](WORD, Args, VARIANT* result) {
        if (result) {
            VariantClear(result);
            result->vt = VT_I4;
            result->lVal = views::DropEffectNone;
        }
        return S_OK;
    };
    members_.add(u"DragOver", Id_DragOver, noDrop);
    members_.add(u"DragDrop", Id_DragDrop, noDrop);
    members_.add(u"ControlName", Id_ControlName,
                 [this](WORD, Args, VARIANT* result) { return setText(result, mstrControlName); });
    members_.add(u"DisplayName", Id_DisplayName,
                 [this](WORD, Args, VARIANT* result) { return setText(result, DisplayName()); });
    members_.add(u"Version", Id_Version, [](WORD, Args, VARIANT* result) { return setText(result, u"1.0"); });
    members_.add(u"GetXMLHelpMenu", Id_GetXMLHelpMenu,
                 [this](WORD, Args, VARIANT* result) { return setText(result, GetXMLHelpMenu()); });
    members_.add(u"SetMenuDirectory", Id_SetMenuDirectory, [this](WORD, Args, VARIANT*) {
        SetMenuDirectory();
        return S_OK;
    });
    members_.add(u"SetToolbarDirectory", Id_SetToolbarDirectory, [this](WORD, Args, VARIANT*) {
        SetToolbarDirectory();
        return S_OK;
    });
}

}  // namespace pellion
