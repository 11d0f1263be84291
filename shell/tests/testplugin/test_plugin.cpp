// The tests' own plug-in library: one library serving several ProgIDs,
// each a control that plays one side of the host contract. Every member
// call is written to the debug output as "[plugin <name>] <member>(<args>)"
// so that tests read what the host called, in order.
//
// KalmoraTest.Alpha, .Beta: complete plug-ins. .InitFails: cp_init raises
// +2000. .Unload: cp_init raises +2001. .InitOther: cp_init raises error 5.
// .Minimal: only cp_init, cp_action and ControlName.
//
// Per control name, the user key "Software\Norvane\KalmoraTest\<name>"
// changes the behaviour: NoNode (DWORD 1: adds no tree node), RefuseQuit
// (DWORD 1), Fail (text: members that raise error 5, separated by ","),
// VisibleWidth and VisibleHeight (DWORD twips: GetVisibleSize answers
// True), XmlHelpMenu, DisplayName, Version (texts).
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <set>
#include <sstream>

#include "platform/automation.h"
#include "platform/comserver.h"
#include "platform/debug.h"
#include "platform/oleauto.h"
#include "platform/qt_control.h"
#include "platform/registry.h"

using namespace platform;

namespace testplugin {
namespace {

// Each control is driven by name: the exported functions at the end hand a class request to the
// module table, which picks the factory for one kind, and the control's constructor then fills a
// table of callable members for that kind. The host's cp_init has to come first, because it stores
// the control's name, which prefixes the debug output and selects the registry key for the
// settings. Calls back into the host go through small helpers that throw a failed HRESULT, and the
// member that started the work turns it back into a return value.
enum class Kind { Complete, InitFails, Unload, InitOther, Minimal };

constexpr CLSID kAlpha{0x7A1E0001, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr CLSID kBeta{0x7A1E0001, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 2}};
constexpr CLSID kInitFails{0x7A1E0001, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 3}};
constexpr CLSID kUnload{0x7A1E0001, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 4}};
constexpr CLSID kInitOther{0x7A1E0001, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 5}};
constexpr CLSID kMinimal{0x7A1E0001, 0x1111, 0x4A4A, {0x80, 0, 0, 0, 0, 0, 0, 6}};

// These are Automation error numbers: 0x80040000 is the base for a component's own errors, so 2000
// (0x7D0) gives 0x800407D0 and 2001 gives 0x800407D1. Error 5 is a standard runtime error and sits
// on 0x800A0000 instead.
constexpr HRESULT kComponentNotInitialized = static_cast<HRESULT>(0x800407D0u);
constexpr HRESULT kUnloadComponent = static_cast<HRESULT>(0x800407D1u);
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x800A0005u);

// Declared ahead because the table below needs the factories, while the class they build needs the
// module for its lock.
template <Kind K>
HRESULT create(REFIID riid, void** object);

// Alpha and Beta share one factory and behave alike; what separates them at run time is the name
// the host passes to cp_init.
ServerModule module("KalmoraTest", {{kAlpha, "Alpha", create<Kind::Complete>},
                                    {kBeta, "Beta", create<Kind::Complete>},
                                    {kInitFails, "InitFails", create<Kind::InitFails>},
                                    {kUnload, "Unload", create<Kind::Unload>},
                                    {kInitOther, "InitOther", create<Kind::InitOther>},
                                    {kMinimal, "Minimal", create<Kind::Minimal>}});

// Turns an argument into journal text without failing the call. No argument gives an empty text,
// and a value that cannot become a string gives its type number, so an object (type 9) without a
// usable default value reads "<9>".
std::string text(const VARIANT* value) {
    if (!value) return {};
    Variant copy;
    // A null BSTR is a valid empty string in Automation, so it is replaced before the view
    // measures its length.
    if (value->vt == (VT_BYREF | VT_BSTR)) return Bstr(std::u16string_view(*value->pbstrVal ? *value->pbstrVal : u"")).utf8();
    if (FAILED(VariantChangeType(&copy, value, 0, VT_BSTR))) return "<" + std::to_string(value->vt) + ">";
    return utf16ToUtf8(copy.toText());
}

// Asks for a property or a method at once, so that one helper reads "SymbolBar", indexes a menu
// array and calls "Add". Failure is thrown as a bare HRESULT, so a caller must run under a catch
// for that type, as guarded, init and carriesMarker do.
Variant get(IDispatch* object, const char* name, std::vector<Variant> arguments = {}) {
    Variant result;
    const HRESULT h = invokeByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, arguments, &result);
    if (FAILED(h)) throw h;
    return result;
}

void put(IDispatch* object, const char* name, const Variant& value) {
    const HRESULT h = invokeByName(object, name, DISPATCH_PROPERTYPUT, {value});
    if (FAILED(h)) throw h;
}

// The pointer is borrowed, without a reference of its own, so the Variant must outlive its use. A
// temporary lasts to the end of its statement, which is enough for a single put; a pointer used
// across statements needs a named Variant, like nodesHolder in init.
IDispatch* dispatchOf(const Variant& value) {
    if (value.vt != VT_DISPATCH || !value.pdispVal) throw E_POINTER;
    return value.pdispVal;
}

class TestControl final : public DispatchObject<IDispatch, IQtControl> {
public:
    // The order of the add calls fixes the dispatch ids: cp_init is 1, cp_action 2, ControlName 3.
    // A minimal control stops there, so the later names are missing from its table rather than
    // present and failing.
    explicit TestControl(Kind kind) : kind_(kind) {
        add(u"cp_init", [this](const Args& a, VARIANT* result) { return init(a, result); });
        add(u"cp_action", [this](const Args& a, VARIANT*) {
            journal("cp_action", text(a.empty() ? nullptr : a[0]));
            // The argument "raise" triggers the error by itself; the Fail setting is not consulted
            // here.
            return text(a.empty() ? nullptr : a[0]) == "raise" ? fail("cp_action") : S_OK;
        });
        add(u"ControlName", [this](const Args&, VARIANT* result) { return answer(result, Variant(name_.c_str())); });
        if (kind_ == Kind::Minimal) return;
        add(u"HelpFile", [this](const Args& a, VARIANT* result) {
            // The call flags are dropped by add, so the presence of an argument is what tells an
            // assignment from a read.
            if (!a.empty()) {
                helpFile_ = text(a[0]);
                journal("HelpFile=", helpFile_);
                return S_OK;
            }
            journal("HelpFile", "");
            return answer(result, Variant(std::u16string_view(utf8ToUtf16(helpFile_))));
        });
        add(u"SetMenu", [this](const Args&, VARIANT*) { return guarded("SetMenu", [this] { setMenu(); }); });
        add(u"SetToolbar", [this](const Args&, VARIANT*) { return guarded("SetToolbar", [this] { setToolbar(); }); });
        add(u"BeforeShow", [this](const Args& a, VARIANT*) {
            journal("BeforeShow", text(a.empty() ? nullptr : a[0]));
            return S_OK;
        });
        add(u"Deactivate", [this](const Args&, VARIANT*) {
            journal("Deactivate", "");
            return failing("Deactivate") ? fail("Deactivate") : S_OK;
        });
        add(u"GetVisibleSize", [this](const Args& a, VARIANT* result) {
            journal("GetVisibleSize", "");
            if (failing("GetVisibleSize")) return fail("GetVisibleSize");
            // Only the width decides: without VisibleWidth it is 0, the answer is False and the
            // arguments stay untouched. A width of 3000 with no height set answers True with a
            // height of 0.
            const bool declared = visibleWidth_ > 0 && a.size() == 2 && (a[0]->vt & VT_BYREF) && (a[1]->vt & VT_BYREF);
            if (declared) {
                *static_cast<double*>(a[0]->byref) = visibleWidth_;
                *static_cast<double*>(a[1]->byref) = visibleHeight_;
            }
            return answer(result, Variant(declared));
        });
        add(u"NodeExpand", [this](const Args& a, VARIANT*) {
            journal("NodeExpand", text(a.empty() ? nullptr : a[0]));
            return S_OK;
        });
        add(u"DragOver", [this](const Args& a, VARIANT* result) {
            journal("DragOver", text(a.empty() ? nullptr : a[0]));
            return answer(result, Variant(LONG(carriesMarker(a) ? 1 : 0)));
        });
        add(u"DragDrop", [this](const Args& a, VARIANT* result) {
            journal("DragDrop", text(a.empty() ? nullptr : a[0]));
            return answer(result, Variant(LONG(carriesMarker(a) ? 1 : 0)));
        });
        add(u"GetXMLHelpMenu", [this](const Args&, VARIANT* result) {
            // Read from the registry at each call, so a test can change it on a running control.
            // DisplayName and the visible size are instead fixed when cp_init runs.
            return answer(result, Variant(setting("XmlHelpMenu").c_str()));
        });
        add(u"DisplayName", [this](const Args&, VARIANT* result) { return answer(result, Variant(displayName_.c_str())); });
        add(u"Version", [this](const Args&, VARIANT* result) { return answer(result, Variant(setting("Version").c_str())); });
        add(u"Quit", [this](const Args&, VARIANT* result) {
            journal("Quit", "");
            // A missing RefuseQuit counts as 0, so the control agrees to quit by default.
            return answer(result, Variant(!settingNumber("RefuseQuit")));
        });
    }

    // Creates the label once; a later call returns the same one and ignores its parent argument.
    // The label gets its text in cp_init, and only if it exists by then.
    HRESULT CreateWidget(QWidget* parent, QWidget** widget) override {
        if (!widget) return E_POINTER;
        if (!widget_) {
            widget_ = new QLabel(parent);
            widget_->setAutoFillBackground(true);
            widget_->setStyleSheet("background: #f4f7fb; color: #24446a; font-size: 18px;");
            widget_->setAlignment(Qt::AlignCenter);
            widget_->hide();
        }
        *widget = widget_;
        return S_OK;
    }
    // The QPointer clears itself when the label dies, also when its Qt parent deletes it, so a
    // repeated call deletes null and does nothing. A later CreateWidget builds a new label,
    // without text.
    HRESULT DestroyWidget() override {
        delete widget_.data();
        return S_OK;
    }

private:
    using Args = std::vector<VARIANT*>;

    // Gives the member the next free dispatch id and hides the call flags from the body.
    void add(std::u16string name, std::function<HRESULT(const Args&, VARIANT*)> body) {
        members_.add(std::move(name), next_++, [body = std::move(body)](WORD, const Args& a, VARIANT* result) {
            return body(a, result);
        });
    }
    // The result pointer is null when the caller discards the return value, which still counts as
    // success.
    static HRESULT answer(VARIANT* result, const Variant& value) {
        if (result) VariantCopy(result, &value);
        return S_OK;
    }
    void journal(const std::string& member, const std::string& argument) const {
        OutputDebugStringA(("[plugin " + name_ + "] " + member + "(" + argument + ")\n").c_str());
    }
    HRESULT fail(const std::string& member) const {
        return reportError(kInvalidCall, IID_IDispatch, u"KalmoraTest", utf8ToUtf16("Test failure in " + member));
    }
    // Journals before it checks the Fail setting, so tests see a refused call too. A thrown
    // HRESULT is caught here because a C++ exception must not cross the COM call into the host.
    template <class Body>
    HRESULT guarded(const std::string& member, Body body) {
        journal(member, "");
        if (failing(member)) return fail(member);
        try {
            body();
            return S_OK;
        } catch (HRESULT h) {
            return h;
        }
    }

    // Gives every setting as text, a DWORD in decimal. A missing key, a missing value and an empty
    // text all come back empty, so callers cannot tell them apart.
    std::string setting(const std::string& value) const {
        platform::UniqueKey key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Norvane\\KalmoraTest\\" + name_).c_str(), 0, KEY_READ,
                          key.out()) != ERROR_SUCCESS)
            return {};
        char buffer[4096] = {};
        // One zeroed byte is held back so that a text stored without a terminator still ends. A
        // value longer than 4095 bytes makes the query fail and counts as absent.
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
            return {};
        if (type == REG_DWORD) return std::to_string(*reinterpret_cast<std::int32_t*>(buffer));
        return buffer;
    }
    long settingNumber(const std::string& value) const {
        const std::string text = setting(value);
        return text.empty() ? 0 : std::stol(text);
    }
    // Names must match exactly, with no blanks trimmed: "SetMenu,Deactivate" fails both members,
    // but "SetMenu, Deactivate" only the first. SetMenu, SetToolbar, Deactivate and GetVisibleSize
    // consult this list.
    bool failing(const std::string& member) const {
        std::stringstream list(setting("Fail"));
        for (std::string item; std::getline(list, item, ',');)
            if (item == member) return true;
        return false;
    }
    // True when the second argument is a data object whose format 1 holds exactly "abc". The
    // format is asked for before the data, and an error from the object counts as no marker, so a
    // drag call never fails because of it.
    bool carriesMarker(const Args& a) const {
        if (a.size() < 2 || a[1]->vt != VT_DISPATCH || !a[1]->pdispVal) return false;
        try {
            return get(a[1]->pdispVal, "GetFormat", {Variant(LONG(1))}).toLong() != 0 &&
                   utf16ToUtf8(get(a[1]->pdispVal, "GetData", {Variant(LONG(1))}).toText()) == "abc";
        } catch (HRESULT) {
            return false;
        }
    }

    // Takes the host, the control's name and a reference that receives the top tree node. The name
    // is stored before anything else because the journal and the settings depend on it.
    HRESULT init(const Args& a, VARIANT*) {
        if (a.size() < 3) return DISP_E_BADPARAMCOUNT;
        name_ = text(a[1]);
        journal("cp_init", name_);
        // The three failing kinds return before the host is stored, so they leave no node behind.
        if (kind_ == Kind::InitFails)
            return reportError(kComponentNotInitialized, IID_IDispatch, u"KalmoraTest", u"Cannot initialise");
        if (kind_ == Kind::Unload)
            return reportError(kUnloadComponent, IID_IDispatch, u"KalmoraTest", u"Do not load me");
        if (kind_ == Kind::InitOther) return fail("cp_init");
        host_ = ComPtr<IDispatch>(a[0]->vt == VT_DISPATCH ? a[0]->pdispVal : nullptr);
        displayName_ = setting("DisplayName").empty() ? name_ : setting("DisplayName");
        visibleWidth_ = settingNumber("VisibleWidth");
        visibleHeight_ = settingNumber("VisibleHeight");
        if (widget_) widget_->setText(QString::fromStdString(displayName_));
        // Succeeds without touching the tree, and the caller's node reference stays as it was.
        if (settingNumber("NoNode")) return S_OK;
        try {
            const Variant tree = get(host_.get(), "NavigationTree");
            const Variant nodesHolder = get(dispatchOf(tree), "Nodes");
            IDispatch* nodes = dispatchOf(nodesHolder);
            // The null character is built as a string of length one, since appending the literal
            // "\0" would add nothing. For Alpha the top key is "Alpha", a null and "Home", 10
            // characters; the name in front keeps the keys of two plug-ins apart.
            const std::string key = name_ + std::string(1, '\0');
            // The top node's relative is Nothing, as a plug-in passes it.
            Variant top = get(nodes, "Add", {Variant(static_cast<IDispatch*>(nullptr)), Variant(),
                                             Variant(utf8ToUtf16(key + "Home")),
                                             Variant(displayName_.c_str())});
            get(nodes, "Add", {top, Variant(LONG(4)), Variant(utf8ToUtf16(key + "One")), Variant("One")});
            get(nodes, "Add", {top, Variant(LONG(4)), Variant(utf8ToUtf16(key + "Two")), Variant("Two")});
            // Filled only if the caller passed an object by reference. The extra AddRef is the
            // caller's own reference, as top releases its one on leaving the block.
            VARIANT* out = a[2];
            if (out->vt == (VT_BYREF | VT_DISPATCH) && out->ppdispVal) {
                *out->ppdispVal = dispatchOf(top);
                (*out->ppdispVal)->AddRef();
            }
        } catch (HRESULT h) {
            // Nodes added before the failure are not removed again.
            return h;
        }
        return S_OK;
    }

    void setMenu() {
        IDispatch* host = host_.get();
        // Fetches an item of a menu array that must already exist, then sets it visible last, once
        // its caption and tag are in place.
        auto entry = [&](const char* array, int index, const std::string& caption, const std::string& tag) {
            Variant item = get(host, array, {Variant(LONG(index))});
            put(dispatchOf(item), "Caption", Variant(caption.c_str()));
            put(dispatchOf(item), "Tag", Variant(tag.c_str()));
            put(dispatchOf(item), "Visible", Variant(true));
        };
        auto load = [&](const char* array, int index) {
            get(dispatchOf(get(host, array)), "Load", {Variant(LONG(index))});
        };
        entry("mnufileentries", 0, name_ + " file", "file_" + name_);
        put(dispatchOf(get(host, "mnuEdit")), "Visible", Variant(true));
        entry("mnuEditEntries", 0, "Cut", "edit_cut");
        // Index 0 is used as it stands, but each further index has to be loaded before entry can
        // fetch it.
        load("mnuEditEntries", 1);
        // A caption of "-" is the Visual Basic way to ask for a separator.
        entry("mnuEditEntries", 1, "-", "");
        load("mnuEditEntries", 2);
        entry("mnuEditEntries", 2, "Paste", "edit_paste");
        put(dispatchOf(get(host, "mnuPluginA")), "Visible", Variant(true));
        put(dispatchOf(get(host, "mnuPluginA")), "Caption", Variant("View"));
        entry("mnuPluginAEntries", 0, "Preview", "view_preview");
    }

    void setToolbar() {
        const Variant bar = get(host_.get(), "SymbolBar");
        const Variant holder = get(dispatchOf(bar), "Buttons");
        IDispatch* buttons = dispatchOf(holder);
        // Empty Variants fill the positions left unspecified. The key is passed twice, as second
        // and fifth argument, and the tip is set on the button that Add returns.
        auto button = [&](const char* key, const char* tip) {
            Variant added = get(buttons, "Add", {Variant(), Variant(key), Variant(), Variant(LONG(0)), Variant(key)});
            put(dispatchOf(added), "ToolTipText", Variant(tip));
        };
        button("edit_cut", "Cut");
        button("edit_paste", "Paste");
        get(buttons, "Add", {Variant(), Variant(), Variant(), Variant(LONG(3))});
        button("help_contents", "Help");
    }

    Kind kind_;
    ModuleLock lock_{module};
    // Starts at 1 because dispatch id 0 means an object's default member and negative ids are
    // reserved.
    DISPID next_ = 1;
    std::string name_;
    std::string displayName_;
    std::string helpFile_;
    long visibleWidth_ = 0, visibleHeight_ = 0;
    ComPtr<IDispatch> host_;
    QPointer<QLabel> widget_;
};

// QueryInterface takes the caller's reference, and the local pointer drops its own on return, so a
// control that lacks the requested interface is destroyed here.
template <Kind K>
HRESULT create(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    ComPtr<TestControl> control(new TestControl(K));
    return control->QueryInterface(riid, object);
}

}  // namespace
}  // namespace testplugin

extern "C" {
// The four entry points are looked up by name in the loaded library, hence C linkage and default
// visibility, which keeps them exported even when other symbols are hidden.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testplugin::module.getClassObject(clsid, riid, object);
}
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return testplugin::module.canUnloadNow(); }
__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return testplugin::module.registerServer(); }
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return testplugin::module.unregisterServer(); }
}
