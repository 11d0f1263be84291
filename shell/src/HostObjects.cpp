/*
 * Exposes the main window's menus, tree, toolbar and plug-in list through automation objects whose
 * constructors register named members as lambdas. MainWindowObject is the root, and its getters
 * make child objects on demand, so two requests for the same thing give two distinct objects. A
 * child keeps a QPointer to the window plus a name, key, index or action, and looks its target up
 * again when a member is called. A target that has gone therefore ends in a views::RuntimeError.
 * Text is UTF-8 on the shell's side and is converted to UTF-16 where it crosses into a Variant.
 */
#include "HostObjects.h"

#include "MainWindow.h"

namespace kalmora {
namespace {

using Arguments = std::vector<VARIANT*>;

// Serves two cases: the window has been destroyed while a plug-in still held one of these objects,
// or the window knows no menu array of the given name.
views::RuntimeError gone() {
    return views::RuntimeError(views::kErrObjectNotSet, "Object variable or With block variable not set", "Kalmora");
}

// Keys hold a NUL between control name and word: the whole text is kept.
platform::Variant text(const std::string& value) { return platform::Variant(std::u16string_view(platform::utf8ToUtf16(value))); }
platform::Variant boolean(bool value) { return platform::Variant(value); }
platform::Variant object(const platform::ComPtr<IDispatch>& value) { return platform::Variant(value.get()); }

template <class T, class... Args>
platform::ComPtr<IDispatch> make(Args&&... args) {
    return platform::ComPtr<IDispatch>(new T(std::forward<Args>(args)...));
}

// --- menus ---------------------------------------------------------------------

class MenuEntryObject : public DispatchObject {
public:
    // The lambdas capture this and call entry() when they run, so no reference into the MenuArray
    // is kept from one property access to the next.
    MenuEntryObject(MainWindow* window, std::string array, int index)
        : window_(window), array_(std::move(array)), index_(index) {
        property(u"Caption", [this](const Arguments&) { return text(entry().caption); },
                 [this](const Arguments&, const VARIANT& v) {
                     // The caption goes through MenuArray::setCaption instead of being assigned to
                     // the field, because the visible action has to follow it; Tag below is plain
                     // data and is assigned directly.
                     MenuArray::setCaption(entry(), platform::utf16ToUtf8(valueOf(v).toText()));
                 });
        // A tag may hold a NUL, as the help menu's file and context do, and text() returns what
        // follows the NUL as well.
        property(u"Tag", [this](const Arguments&) { return text(entry().tag); },
                 [this](const Arguments&, const VARIANT& v) { entry().tag = platform::utf16ToUtf8(valueOf(v).toText()); });
        // Flags are read as a number and compared with 0, so automation's True, which is -1, and a
        // plain 1 both count as true. The other Boolean setters follow the same rule.
        property(u"Visible", [this](const Arguments&) { return boolean(entry().action->isVisible()); },
                 [this](const Arguments&, const VARIANT& v) { entry().action->setVisible(valueOf(v).toLong() != 0); });
        property(u"Enabled", [this](const Arguments&) { return boolean(entry().action->isEnabled()); },
                 [this](const Arguments&, const VARIANT& v) { entry().action->setEnabled(valueOf(v).toLong() != 0); });
        property(u"Checked", [this](const Arguments&) { return boolean(entry().action->isChecked()); },
                 [this](const Arguments&, const VARIANT& v) {
                     // A QAction shows a check mark only while it is checkable, so that must be
                     // switched on before setChecked(true). Writing False keeps the checkable
                     // state as it was: an entry that never had a check does not gain one, and an
                     // entry once checked stays checkable.
                     const bool checked = valueOf(v).toLong() != 0;
                     entry().action->setCheckable(checked || entry().action->isCheckable());
                     entry().action->setChecked(checked);
                 });
        property(u"Index", [this](const Arguments&) { return platform::Variant(LONG(index_)); });
    }

private:
    // Resolves window, array and member afresh on each access. An entry unloaded since this object
    // was made is thus reported by member() as an error, and no old reference is used.
    MenuArray::Entry& entry() {
        if (!window_) throw gone();
        auto* array = window_->menuArray(array_);
        if (!array) throw gone();
        return array->member(index_);
    }
    // Becomes null by itself when the window is destroyed, which matters because a plug-in's
    // reference can keep this object alive longer than the window.
    QPointer<MainWindow> window_;
    std::string array_;
    int index_;
};

// Stands for a whole menu array, found by name on each call. Its default member makes entries(2)
// work like entries.Item(2).
class MenuArrayObject : public DispatchObject {
public:
    MenuArrayObject(MainWindow* window, std::string array) : window_(window), array_(std::move(array)) {
        defaultMember([this](const Arguments& a) { return item(a); });
        // Load and Unload have no result of their own, so they answer with an empty Variant;
        // errors leave as exceptions.
        method(u"Load", [this](const Arguments& a) {
            menus().load(longArgument(a, 0));
            return platform::Variant();
        });
        method(u"Unload", [this](const Arguments& a) {
            menus().unload(longArgument(a, 0));
            return platform::Variant();
        });
        property(u"Count", [this](const Arguments&) { return platform::Variant(LONG(menus().count())); });
        property(u"UBound", [this](const Arguments&) { return platform::Variant(LONG(menus().upperBound())); });
        // A constant that does not go through menus(), so it can be read even after the window has
        // gone.
        property(u"LBound", [](const Arguments&) { return platform::Variant(LONG(0)); });
    }

private:
    // The entry object's constructor checks nothing, so the index is tested here by a member()
    // call whose result is dropped. A bad index then fails on the index expression itself, not
    // later at the first use of a property.
    platform::Variant item(const Arguments& a) {
        const int index = longArgument(a, 0);
        menus().member(index);  // 340 for a member not loaded
        return object(make<MenuEntryObject>(window_.data(), array_, index));
    }
    MenuArray& menus() {
        if (!window_) throw gone();
        auto* array = window_->menuArray(array_);
        if (!array) throw gone();
        return *array;
    }
    QPointer<MainWindow> window_;
    std::string array_;
};

// Stands for the menu as a whole, yet is found through its entries array: the object for mnuEdit
// holds the name mnuEditEntries, since the MenuArray is what gives access to the QMenu.
class MenuObject : public DispatchObject {
public:
    MenuObject(MainWindow* window, std::string array) : window_(window), array_(std::move(array)) {
        // Visibility and the new caption go through the MenuArray's own functions, while the
        // enabled state is read and set on the QMenu itself.
        property(u"Visible", [this](const Arguments&) { return boolean(menus().menuVisible()); },
                 [this](const Arguments&, const VARIANT& v) { menus().setMenuVisible(valueOf(v).toLong() != 0); });
        property(u"Caption", [this](const Arguments&) { return text(menus().menu()->title().toStdString()); },
                 [this](const Arguments&, const VARIANT& v) {
                     menus().setMenuCaption(platform::utf16ToUtf8(valueOf(v).toText()));
                 });
        property(u"Enabled", [this](const Arguments&) { return boolean(menus().menu()->isEnabled()); },
                 [this](const Arguments&, const VARIANT& v) { menus().menu()->setEnabled(valueOf(v).toLong() != 0); });
    }

private:
    MenuArray& menus() {
        if (!window_) throw gone();
        auto* array = window_->menuArray(array_);
        if (!array) throw gone();
        return *array;
    }
    QPointer<MainWindow> window_;
    std::string array_;
};

// --- tree ------------------------------------------------------------------------

QTreeWidgetItem* itemOf(MainWindow& window, const VARIANT* argument) {
    // Null is the answer for no node: an absent argument, Empty, Null, or an error variant, which
    // is how automation passes an omitted optional argument. The caller decides what that means:
    // Nodes raises an error for a node it cannot find, whereas SelectedNode hands the null on.
    if (!argument) return nullptr;
    const auto value = valueOf(*argument);
    if (value.vt == VT_EMPTY || value.vt == VT_ERROR || value.vt == VT_NULL) return nullptr;
    // An object is recognised by its Key property, read late-bound, and not by its type or
    // address. Two different node objects with one key therefore lead to the same tree item.
    // Nothing, or an object whose Key cannot be read, counts as no node.
    if (value.vt == VT_DISPATCH) {
        if (!value.pdispVal) return nullptr;
        platform::Variant key;
        if (FAILED(platform::invokeByName(value.pdispVal, "Key", DISPATCH_PROPERTYGET, {}, &key))) return nullptr;
        return window.nodeByKey(platform::utf16ToUtf8(key.toText()));
    }
    // Numbers are taken as key text here: 12 looks for the key "12". A caller that wants numbers
    // as positions must handle them first, as the default member of Nodes does.
    return window.nodeByKey(platform::utf16ToUtf8(value.toText()));
}

// Refers to a tree item by key, never by pointer, so the item may be deleted while a plug-in holds
// this object.
class NodeObject : public DispatchObject {
public:
    NodeObject(MainWindow* window, std::string key) : window_(window), key_(std::move(key)) {
        property(u"Key", [this](const Arguments&) { return text(key_); });
        property(u"Text", [this](const Arguments&) { return text(item()->text(0).toStdString()); },
                 [this](const Arguments&, const VARIANT& v) {
                     item()->setText(0, QString::fromStdU16String(valueOf(v).toText()));
                 });
        property(u"Expanded", [this](const Arguments&) { return boolean(item()->isExpanded()); },
                 [this](const Arguments&, const VARIANT& v) { item()->setExpanded(valueOf(v).toLong() != 0); });
        property(u"Selected", [this](const Arguments&) { return boolean(item()->isSelected()); },
                 [this](const Arguments&, const VARIANT& v) {
                     // Only a true value acts, by making the item current in its tree; writing
                     // False leaves the selection unchanged.
                     if (valueOf(v).toLong() != 0) item()->treeWidget()->setCurrentItem(item());
                 });
        property(u"Tag", [this](const Arguments&) { return text(tag_); },
                 [this](const Arguments&, const VARIANT& v) { tag_ = platform::utf16ToUtf8(valueOf(v).toText()); });
        property(u"Children", [this](const Arguments&) { return platform::Variant(LONG(item()->childCount())); });
        // A top-level node has no parent item and yields an empty Variant, which a plug-in walking
        // upwards can use as its end condition.
        property(u"Parent", [this](const Arguments&) {
            auto* parent = item()->parent();
            return parent ? object(nodeObject(window_.data(), parent)) : platform::Variant();
        });
    }

private:
    // Tells two failures apart: a destroyed window gives the object-not-set error, a key that is
    // no longer in the tree gives Element not found.
    QTreeWidgetItem* item() {
        if (!window_) throw gone();
        auto* found = window_->nodeByKey(key_);
        if (!found) throw views::RuntimeError(views::kErrElementNotFound, "Element not found", "Kalmora");
        return found;
    }
    QPointer<MainWindow> window_;
    std::string key_;
    std::string tag_;
};

class NodesObject : public DispatchObject {
public:
    explicit NodesObject(MainWindow* window) : window_(window) {
        method(u"Add", [this](const Arguments& a) {
            auto& w = win();
            // itemOf returns null both for an omitted relative and for an unknown one. isMissing
            // separates them: omitting it is allowed, but a relative that was named and not found
            // must raise, or the node would land in the wrong place without notice.
            QTreeWidgetItem* relative = a.empty() ? nullptr : itemOf(w, a[0]);
            if (!isMissing(a, 0) && !relative)
                throw views::RuntimeError(views::kErrElementNotFound, "Element not found", "Kalmora");
            // An omitted relationship becomes 1, so Add(, , "a", "Root") calls addNode with a null
            // relative, relationship 1, key "a" and text "Root".
            auto* node = w.addNode(relative, longArgument(a, 1, 1), textArgument(a, 2), textArgument(a, 3));
            return object(nodeObject(window_.data(), node));
        });
        property(u"Count", [this](const Arguments&) { return platform::Variant(LONG(win().allNodes().size())); });
        defaultMember([this](const Arguments& a) {
            auto& w = win();
            QTreeWidgetItem* node = nullptr;
            // Only integer variants are positions; the string "2" is looked up as a key. Positions
            // start at 1: with three nodes, Item(1) is nodes[0] and Item(3) is nodes[2], while 0
            // and 4 leave node null and end in Element not found.
            if (!a.empty() && (valueOf(*a[0]).vt == VT_I4 || valueOf(*a[0]).vt == VT_I2)) {
                const auto nodes = w.allNodes();
                const LONG index = longArgument(a, 0);
                if (index >= 1 && index <= LONG(nodes.size())) node = nodes[index - 1];
            } else if (!a.empty()) {
                node = itemOf(w, a[0]);
            }
            if (!node) throw views::RuntimeError(views::kErrElementNotFound, "Element not found", "Kalmora");
            return object(nodeObject(window_.data(), node));
        });
        method(u"Clear", [this](const Arguments&) {
            // QTreeWidget::clear deletes the items. Node objects still held by plug-ins hold only
            // keys, so they keep no pointer to a deleted item.
            win().NavigationTree()->clear();
            return platform::Variant();
        });
    }

private:
    MainWindow& win() {
        if (!window_) throw gone();
        return *window_;
    }
    QPointer<MainWindow> window_;
};

class TreeObject : public DispatchObject {
public:
    explicit TreeObject(MainWindow* window) : window_(window) {
        // Made without testing the window: if it has gone, a null pointer is passed on and the
        // error comes from win() at the first call on the Nodes object.
        property(u"Nodes", [this](const Arguments&) { return object(make<NodesObject>(window_.data())); });
        property(u"SelectedItem", [this](const Arguments&) {
            if (!window_) throw gone();
            auto* item = window_->NavigationTree()->currentItem();
            // Having no current item is a normal state, so it gives an empty Variant instead of an
            // error.
            return item ? object(nodeObject(window_.data(), item)) : platform::Variant();
        });
    }

private:
    QPointer<MainWindow> window_;
};

// --- toolbar -----------------------------------------------------------------------

ToolbarButton& buttonOf(MainWindow& window, const VARIANT* argument) {
    // Returns a reference into the window's own button list, so callers take the action from it at
    // once and do not store the reference.
    auto& buttons = window.toolbarButtons();
    const auto value = argument ? valueOf(*argument) : platform::Variant();
    // Integers are positions from 1, so 1 picks buttons[0]; one out of range falls through to the
    // error below and is not retried as a key.
    if (value.vt == VT_I4 || value.vt == VT_I2) {
        const LONG index = value.toLong();
        if (index >= 1 && index <= LONG(buttons.size())) return buttons[index - 1];
    } else {
        const std::string key = platform::utf16ToUtf8(value.toText());
        // An empty key matches nothing. Without that test, a call without an argument could pick
        // the first button that has no key, such as a separator.
        for (auto& button : buttons)
            if (!key.empty() && button.key == key) return button;
    }
    throw views::RuntimeError(views::kErrElementNotFound, "Element not found", "Kalmora");
}

// Identifies its button by the QAction, which also works for buttons without a key and does not
// depend on the button's position in the list.
class ButtonObject : public DispatchObject {
public:
    ButtonObject(MainWindow* window, QAction* action) : window_(window), action_(action) {
        property(u"Key", [this](const Arguments&) { return text(button().key); });
        property(u"Style", [this](const Arguments&) { return platform::Variant(LONG(button().style)); });
        property(u"ToolTipText", [this](const Arguments&) { return text(button().action->toolTip().toStdString()); },
                 [this](const Arguments&, const VARIANT& v) {
                     button().action->setToolTip(QString::fromStdU16String(valueOf(v).toText()));
                 });
        property(u"Caption", [this](const Arguments&) { return text(button().action->text().toStdString()); },
                 [this](const Arguments&, const VARIANT& v) {
                     button().action->setText(QString::fromStdU16String(valueOf(v).toText()));
                 });
        property(u"Enabled", [this](const Arguments&) { return boolean(button().action->isEnabled()); },
                 [this](const Arguments&, const VARIANT& v) { button().action->setEnabled(valueOf(v).toLong() != 0); });
        property(u"Visible", [this](const Arguments&) { return boolean(button().action->isVisible()); },
                 [this](const Arguments&, const VARIANT& v) { button().action->setVisible(valueOf(v).toLong() != 0); });
        property(u"Value", [this](const Arguments&) { return platform::Variant(LONG(button().action->isChecked())); },
                 [this](const Arguments&, const VARIANT& v) {
                     // The button is made checkable before the value is set, since otherwise no
                     // pressed state would show. Unlike a menu entry's Checked, writing 0 also
                     // leaves the button checkable. Reading gives 1 or 0, not automation's -1.
                     button().action->setCheckable(true);
                     button().action->setChecked(valueOf(v).toLong() != 0);
                 });
    }

private:
    // The stored action is only compared with those in the current list, and the setters work on
    // the entry found there. A button no longer in the list gives Element not found.
    ToolbarButton& button() {
        if (!window_) throw gone();
        for (auto& b : window_->toolbarButtons())
            if (b.action == action_) return b;
        throw views::RuntimeError(views::kErrElementNotFound, "Element not found", "Kalmora");
    }
    QPointer<MainWindow> window_;
    QAction* action_;
};

class ButtonsObject : public DispatchObject {
public:
    explicit ButtonsObject(MainWindow* window) : window_(window) {
        method(u"Add", [this](const Arguments& a) {
            // The arguments are passed on by position as index, key, caption, style and image. The
            // new object gets only the action, which buttonOf and ButtonObject can find again
            // later.
            auto& button = win().addToolbarButton(longArgument(a, 0), textArgument(a, 1), textArgument(a, 2),
                                                  longArgument(a, 3), textArgument(a, 4));
            return object(make<ButtonObject>(window_.data(), button.action));
        });
        method(u"Clear", [this](const Arguments&) {
            win().clearToolbar();
            return platform::Variant();
        });
        property(u"Count", [this](const Arguments&) { return platform::Variant(LONG(win().toolbarButtons().size())); });
        defaultMember([this](const Arguments& a) {
            // Without an argument buttonOf receives null, treats it as an empty key and raises
            // Element not found.
            auto& button = buttonOf(win(), a.empty() ? nullptr : a[0]);
            return object(make<ButtonObject>(window_.data(), button.action));
        });
    }

private:
    MainWindow& win() {
        if (!window_) throw gone();
        return *window_;
    }
    QPointer<MainWindow> window_;
};

class ToolbarObject : public DispatchObject {
public:
    explicit ToolbarObject(MainWindow* window) : window_(window) {
        property(u"Buttons", [this](const Arguments&) { return object(make<ButtonsObject>(window_.data())); });
        property(
            u"ImageList", [this](const Arguments&) { return imageList_; },
            [this](const Arguments&, const VARIANT& v) { imageList_ = valueOf(v); });
    }

private:
    QPointer<MainWindow> window_;
    platform::Variant imageList_;
};

class PluginsObject : public DispatchObject {
public:
    explicit PluginsObject(MainWindow* window) : window_(window) {
        property(u"Count", [this](const Arguments&) {
            if (!window_) throw gone();
            return platform::Variant(LONG(window_->Plugins().size()));
        });
        defaultMember([this](const Arguments& a) {
            if (!window_) throw gone();
            // Plug-ins count from 1: with two loaded, 1 and 2 are valid, and 0 and 3 raise
            // Subscript out of range. The test must come before index - 1 is used on the list.
            const LONG index = longArgument(a, 0);
            const auto& plugins = window_->Plugins();
            if (index < 1 || index > LONG(plugins.size()))
                throw views::RuntimeError(views::kErrSubscriptOutOfRange, "Subscript out of range");
            // Hands out the plug-in's own automation object, not a wrapper, so callers reach its
            // members directly.
            return platform::Variant(plugins[index - 1]->object());
        });
    }

private:
    QPointer<MainWindow> window_;
};

// Copies the text when it is made and keeps no pointer to the QMimeData, which belongs to the drag
// and may be gone while a plug-in still holds this object. Null data is accepted and counts as
// having no text.
class DataObject : public DispatchObject {
public:
    explicit DataObject(const QMimeData* data) : text_(data && data->hasText() ? data->text().toStdString() : "") {
        hasText_ = data && data->hasText();
        method(u"GetFormat", [this](const Arguments& a) { return boolean(longArgument(a, 0) == 1 && hasText_); });
        method(u"GetData", [this](const Arguments& a) {
            // An omitted format is taken as 1, text. The separate flag keeps a drag with empty
            // text, which returns an empty string, apart from a drag without text, which raises
            // the error.
            if (longArgument(a, 0, 1) != 1 || !hasText_)
                throw views::RuntimeError(views::kErrFormatMismatch, "Specified format doesn't match format of data");
            return text(text_);
        });
    }

private:
    std::string text_;
    bool hasText_ = false;
};

}  // namespace

// The key is read from the item now and the pointer is dropped, so item needs to be valid only
// during this call.
platform::ComPtr<IDispatch> nodeObject(MainWindow* window, QTreeWidgetItem* item) {
    return make<NodeObject>(window, MainWindow::nodeKey(item));
}

platform::ComPtr<IDispatch> dataObject(const QMimeData* data) { return make<DataObject>(data); }

// Plug-ins bind to these members by name at run time, so a renamed or removed entry compiles here
// and fails only when a plug-in calls it.
MainWindowObject::MainWindowObject(MainWindow* owner) : window_(owner) {
    property(u"ReasonForNoComponent",
             [this](const Arguments&) { return platform::Variant(LONG(window().ReasonForNoComponent())); });
    property(u"ComponentsNotLoaded",
             [this](const Arguments&) { return platform::Variant(LONG(window().ComponentsNotLoaded())); });
    property(u"PluginsRegistryErrors",
             [this](const Arguments&) { return platform::Variant(LONG(window().PluginsRegistryErrors())); });
    property(u"NoPlugins", [this](const Arguments&) { return boolean(window().NoPlugins()); });
    property(u"Plugins", [this](const Arguments&) { return object(make<PluginsObject>(window_.data())); });
    property(u"NavigationTree", [this](const Arguments&) { return object(make<TreeObject>(window_.data())); });
    property(u"SymbolBar", [this](const Arguments&) { return object(make<ToolbarObject>(window_.data())); });
    // The empty getter makes this property write-only. The value may be a node object or a key;
    // one that finds no node reaches setSelectedNode as null.
    property(u"SelectedNode", {}, [this](const Arguments&, const VARIANT& v) {
        window().setSelectedNode(itemOf(window(), &v));
    });
    method(u"SetHelpID", [this](const Arguments& a) {
        window().SetHelpID(longArgument(a, 0));
        return platform::Variant();
    });
    method(u"SetHelpFile", [this](const Arguments& a) {
        window().SetHelpFile(textArgument(a, 0));
        return platform::Variant();
    });
    method(u"VisibleSizeChanged", [this](const Arguments&) {
        window().VisibleSizeChanged();
        return platform::Variant();
    });
    property(u"Action", [this](const Arguments&) { return text(window().Action()); });
    property(u"HelpContextID", [this](const Arguments&) { return platform::Variant(LONG(window().helpContextId())); });

    // Each name yields two properties: "Edit" gives mnuEdit, a MenuObject, and mnuEditEntries, the
    // array. Both use the array name for the lookup, so it has to match the name the window knows.
    const char* menus[] = {"File", "Edit", "PluginA", "PluginB", "PluginC", "PluginD", "PluginE", "Options", "Help"};
    for (const char* name : menus) {
        const std::string menu = std::string("mnu") + name;
        const std::string array = menu + "Entries";
        // The array name is captured by value because the loop's strings end with each pass, while
        // the lambdas live as long as this object.
        property(platform::utf8ToUtf16(menu),
                 [this, array](const Arguments&) { return object(make<MenuObject>(window_.data(), array)); });
        property(platform::utf8ToUtf16(array), [this, array](const Arguments& a) {
            if (!a.empty()) {  // an element, as mnuEditEntries(1)
                const int index = longArgument(a, 0);
                // The array is tested before it is used, and member() is called only so that an
                // index not loaded fails here, as in MenuArrayObject::item.
                if (!window().menuArray(array)) throw gone();
                window().menuArray(array)->member(index);
                return object(make<MenuEntryObject>(window_.data(), array, index));
            }
            return object(make<MenuArrayObject>(window_.data(), array));
        });
    }
}

// Members that act on the window come through here for the null test. Those that only make a child
// object pass window_.data() on, and the child makes the test when it is used.
MainWindow& MainWindowObject::window() const {
    if (!window_) throw gone();
    return *window_;
}

}  // namespace kalmora
