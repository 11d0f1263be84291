/*
 * Plays the host application for a plug-in that drives it through late-bound COM calls. RecObject
 * is a general IDispatch object: names become ids in GetIDsOfNames, and Invoke then stores a
 * property, runs a registered method or reads a property back. RecordingHost builds a form from
 * such objects, with navigation tree, toolbar and menus, whose methods keep lists the tests can
 * inspect. All the objects write to one log, which thus shows property writes and method calls in
 * order across the whole form.
 */
#include "RecordingHost.h"

#include <algorithm>
#include <cctype>

namespace pellion::test {
namespace {

// Member names are matched without regard to case, as Automation clients expect. The unsigned char
// parameter matters, because tolower is undefined for negative char values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Text of a value for the log. Objects appear as a fixed word, not an address, so that lines are
// the same in every run; an omitted optional argument arrives as VT_ERROR and is shown as missing.
std::string show(const VARIANT& value) {
    if (value.vt == VT_DISPATCH) return "<object>";
    if (value.vt == VT_ERROR) return "<missing>";
    if (value.vt == VT_BOOL) return value.boolVal ? "True" : "False";
    platform::Variant copy(value);
    return platform::utf16ToUtf8(copy.toText());
}

// The caller owns the reference it gets in the result, hence the AddRef. A caller that passes no
// result still gets S_OK.
HRESULT returnObject(VARIANT* result, IDispatch* object) {
    if (result) {
        VariantClear(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = object;
        object->AddRef();
    }
    return S_OK;
}

}  // namespace

RecObject::RecObject(std::string path, std::shared_ptr<std::vector<std::string>> log)
    : path_(std::move(path)), log_(std::move(log)) {}

void RecObject::addMethod(const std::string& name, Method method) { methods_[lower(name)] = std::move(method); }

// Writes no log line, unlike a property put through Invoke. Tests and the host can therefore set
// up a state without it looking like a call of the plug-in.
void RecObject::setProperty(const std::string& name, const platform::Variant& value) {
    properties_[lower(name)] = value;
}

bool RecObject::has(const std::string& name) const { return properties_.count(lower(name)) != 0; }

// An unknown name gives an empty Variant, not an error, so text and flag can be asked for
// properties that were not set.
platform::Variant RecObject::property(const std::string& name) const {
    auto it = properties_.find(lower(name));
    return it == properties_.end() ? platform::Variant() : it->second;
}

std::u16string RecObject::text(const std::string& name) const { return property(name).toText(); }

bool RecObject::flag(const std::string& name) const {
    platform::Variant value = property(name);
    // VARIANT_TRUE is -1, so a boolean is compared with zero and not with 1. Other types count as
    // set when their number is not zero.
    return value.vt == VT_BOOL ? value.boolVal != 0 : value.toLong(0) != 0;
}

HRESULT RecObject::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

// Gives an id to any single name, known or not; an unknown member is refused later, in Invoke.
// Requests for several names, as used for named arguments, are turned down.
HRESULT RecObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (count != 1 || !names || !ids) return DISP_E_UNKNOWNNAME;
    const std::string name = lower(platform::utf16ToUtf8(names[0]));
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) {
        names_.push_back(name);
        it = names_.end() - 1;
    }
    // Ids are positions plus one, because 0 is DISPID_VALUE. If "Visible" is asked for first and
    // "Caption" second, they get 1 and 2, and "visible" later gets 1 again. Names are not removed,
    // so an id stays valid for the object's life.
    ids[0] = static_cast<DISPID>(it - names_.begin()) + 1;
    return S_OK;
}

// Tries a property put first, then a method, then a property read, so a method hides a property of
// the same name when read. Reads are not logged.
HRESULT RecObject::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                          UINT*) {
    if (member < 1 || member > static_cast<DISPID>(names_.size())) return DISP_E_MEMBERNOTFOUND;
    const std::string& name = names_[static_cast<std::size_t>(member - 1)];
    std::vector<VARIANT*> arguments;
    // DISPPARAMS holds the arguments last one first. Walking it backwards restores the written
    // order: for Add(a, b), rgvarg[1] is a and becomes arguments[0].
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) arguments.push_back(&params->rgvarg[i - 1]);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (arguments.size() != 1) return DISP_E_BADPARAMCOUNT;
        // A put creates the property if it is new. Setting Visible to true on the Edit menu logs
        // "mnuedit.visible=True", with names in lower case.
        properties_[name] = platform::Variant(*arguments[0]);
        log_->push_back(path_ + "." + name + "=" + show(*arguments[0]));
        return S_OK;
    }
    if (auto method = methods_.find(name); method != methods_.end()) {
        std::string line = path_ + "." + name + "(";
        for (std::size_t i = 0; i < arguments.size(); ++i) line += (i ? "," : "") + show(*arguments[i]);
        // Logged before the method runs, so calls that then fail are recorded too.
        log_->push_back(line + ")");
        return method->second(arguments, result);
    }
    // A read with arguments is refused. An element of a menu array is therefore reached by
    // fetching the array object and calling its Item method.
    if (auto value = properties_.find(name); value != properties_.end() && arguments.empty()) {
        if (result) VariantCopy(result, &value->second);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

// The methods registered here capture this, so the host must stay at its address and outlive any
// use of its objects.
RecordingHost::RecordingHost() : log_(std::make_shared<std::vector<std::string>>()) {
    form_ = platform::makeObject<RecObject>("form", log_);

    auto tree = platform::makeObject<RecObject>("tree", log_);
    auto treeNodes = platform::makeObject<RecObject>("nodes", log_);
    treeNodes->addMethod("Add", [this](const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
        if (args.size() != 4) return DISP_E_BADPARAMCOUNT;
        HostNode node;
        // A relative node is found by object identity among the nodes added before. Given anything
        // but an object, or an object not in the list, relativeKey keeps its default.
        if (args[0]->vt == VT_DISPATCH) {
            for (const HostNode& other : nodes)
                if (other.object.get() == args[0]->pdispVal) node.relativeKey = other.key;
        }
        if (args[1]->vt != VT_ERROR) node.relationship = platform::Variant(*args[1]).toLong(-1);
        node.key = platform::Variant(*args[2]).toText();
        node.text = platform::Variant(*args[3]).toText();
        node.object = platform::makeObject<RecObject>("node", log_);
        nodes.push_back(node);
        return returnObject(result, node.object.get());
    });
    tree->setProperty("Nodes", platform::Variant(static_cast<IDispatch*>(treeNodes.get())));
    form_->setProperty("NavigationTree", platform::Variant(static_cast<IDispatch*>(tree.get())));

    toolbar = platform::makeObject<RecObject>("toolbar", log_);
    auto toolbarButtons = platform::makeObject<RecObject>("buttons", log_);
    toolbarButtons->addMethod("Add", [this](const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
        // Accepts one to five arguments but keeps two: the second as key and the fourth as style.
        // Omitted ones leave the defaults of HostButton.
        if (args.size() < 1 || args.size() > 5) return DISP_E_BADPARAMCOUNT;
        HostButton button;
        if (args.size() > 1 && args[1]->vt != VT_ERROR) button.key = platform::utf16ToUtf8(platform::Variant(*args[1]).toText());
        if (args.size() > 3 && args[3]->vt != VT_ERROR) button.style = platform::Variant(*args[3]).toLong(0);
        // The key becomes part of the path, so a button with key "Cut" logs its calls under
        // "button:Cut".
        button.object = platform::makeObject<RecObject>("button:" + button.key, log_);
        button.object->setProperty("Enabled", platform::Variant(true));
        buttons.push_back(button);
        return returnObject(result, button.object.get());
    });
    toolbarButtons->addMethod("Clear", [this](const std::vector<VARIANT*>&, VARIANT*) {
        buttons.clear();
        return S_OK;
    });
    toolbar->setProperty("Buttons", platform::Variant(static_cast<IDispatch*>(toolbarButtons.get())));
    form_->setProperty("SymbolBar", platform::Variant(static_cast<IDispatch*>(toolbar.get())));

    // Menu arrays behave like Visual Basic control arrays: element 0 exists from the start, and
    // higher ones come and go through Load and Unload.
    for (const char* name : {"mnufileentries", "mnuEditEntries", "mnuPluginAEntries"}) {
        const std::string key = lower(name);
        HostMenuArray& array = menuArrays[key];
        array.object = platform::makeObject<RecObject>(key, log_);
        // A new element starts hidden, enabled and unchecked, so it stays out of visibleEntries
        // until the plug-in shows it.
        auto member = [this, key](LONG index) {
            auto entry = platform::makeObject<RecObject>(key + "(" + std::to_string(index) + ")", log_);
            entry->setProperty("Visible", platform::Variant(false));
            entry->setProperty("Enabled", platform::Variant(true));
            entry->setProperty("Checked", platform::Variant(false));
            return entry;
        };
        array.members[0] = member(0);
        // Does not create elements: an index that was not loaded answers DISP_E_BADINDEX.
        array.object->addMethod("Item", [this, key](const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
            const LONG index = platform::Variant(*args.at(0)).toLong(-1);
            auto& members = menuArrays[key].members;
            auto it = members.find(index);
            if (it == members.end()) return DISP_E_BADINDEX;
            return returnObject(result, it->second.get());
        });
        array.object->addMethod("Load", [this, key, member](const std::vector<VARIANT*>& args, VARIANT*) -> HRESULT {
            const LONG index = platform::Variant(*args.at(0)).toLong(-1);
            auto& members = menuArrays[key].members;
            // On a new host Load(1) succeeds, a second Load(1) fails, and Load(0) fails because
            // element 0 is already there.
            if (index < 1 || members.count(index)) return DISP_E_EXCEPTION;  // already loaded
            members[index] = member(index);
            return S_OK;
        });
        array.object->addMethod("Unload", [this, key](const std::vector<VARIANT*>& args, VARIANT*) -> HRESULT {
            const LONG index = platform::Variant(*args.at(0)).toLong(-1);
            auto& members = menuArrays[key].members;
            // Element 0 cannot be unloaded, nor can an index that is not loaded.
            if (index < 1 || !members.count(index)) return DISP_E_EXCEPTION;
            members.erase(index);
            return S_OK;
        });
        form_->setProperty(name, platform::Variant(static_cast<IDispatch*>(array.object.get())));
    }
    for (const char* name : {"mnuEdit", "mnuPluginA"}) {
        auto menu = platform::makeObject<RecObject>(lower(name), log_);
        menu->setProperty("Visible", platform::Variant(false));
        menus[lower(name)] = menu;
        form_->setProperty(name, platform::Variant(static_cast<IDispatch*>(menu.get())));
    }
    // Registered although they do nothing: without them Invoke would answer DISP_E_MEMBERNOTFOUND
    // and log no line.
    form_->addMethod("setHelpFile", [](const std::vector<VARIANT*>&, VARIANT*) { return S_OK; });
    form_->addMethod("sethelpid", [](const std::vector<VARIANT*>&, VARIANT*) { return S_OK; });
}

// Lists the shown elements as caption, tag and state. A checked, enabled entry "Cut" with tag "x"
// gives "Cut|x|on|checked". The array name may be in any case, but at throws for an unknown one.
std::vector<std::string> RecordingHost::visibleEntries(const std::string& array) const {
    std::vector<std::string> entries;
    for (const auto& [index, entry] : menuArrays.at(lower(array)).members) {
        if (!entry->flag("Visible")) continue;
        entries.push_back(platform::utf16ToUtf8(entry->text("Caption")) + "|" + platform::utf16ToUtf8(entry->text("tag")) +
                          "|" + (entry->flag("Enabled") ? "on" : "off") + (entry->flag("Checked") ? "|checked" : ""));
    }
    return entries;
}

}  // namespace pellion::test
