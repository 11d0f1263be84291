/*
 * Fills the Help menu from the plug-ins and opens the help that an entry's tag names. A plug-in
 * that supplies an XML menu gets submenus; otherwise it gets one plain entry. The XML is walked
 * recursively, and the counters in state_ say which submenu and which position come next, so items
 * must arrive in document order. The Add methods store an error under their own name and raise it
 * again after the catch; AddXMLMenu() ends that chain by returning false.
 */
#include "HelpMenu.h"

#include <pugixml.hpp>

#include "MainWindow.h"
#include "PluginControl.h"
#include "ShellTrace.h"
#include "platform/htmlhelp.h"
#include "common/errlib.h"

namespace kalmora {
namespace {

const std::string kObject = "frmMain";

views::RuntimeError noControl(const std::string& name) {
    return views::RuntimeError(kErrNoSuchControlName, "No control named '" + name + "'", "Kalmora");
}

}  // namespace

HelpMenu::HelpMenu(QMenu* help, QAction* anchor, std::function<void(MenuArray&, int)> clicked) : help_(help) {
    // The callback is handed to several arrays, so it is copied each time and not moved.
    entries_ = std::make_unique<MenuArray>("mnuHelpEntries", help, anchor, clicked);
    for (int i = 0; i < kHelpSubmenus; ++i) {
        auto* submenu = new QMenu(help);
        help->insertMenu(anchor, submenu);
        // All submenus are made at once, hidden, and appear when AddMenuItemToSubmenu() gives them
        // a title. It is the menu's action that shows or hides its line in the parent menu.
        submenu->menuAction()->setVisible(false);
        headers_[i].submenu = submenu;
        items_[i] = std::make_unique<MenuArray>("m" + std::to_string(i + 1) + "s", submenu, nullptr, clicked);
    }
}

HelpMenu::Header& HelpMenu::header(int number) {
    // Submenus are numbered from 1 and stored from 0: header(1) is headers_[0]. A number past the
    // last submenu raises an error, which limits how many the plug-ins can fill together.
    if (number < 1 || number > kHelpSubmenus) throw noControl("m" + std::to_string(number));
    return headers_[number - 1];
}

MenuArray& HelpMenu::items(int number) {
    if (number < 1 || number > kHelpSubmenus) throw noControl("m" + std::to_string(number) + "s");
    return *items_[number - 1];
}

void HelpMenu::AddHelpMenuEntry(PluginControl& plugin, const std::string& registryHelpText) {
    try {
        if (!AddXMLMenu(plugin)) AddMenuItem(platform::utf16ToUtf8(plugin.get("DisplayName").toText()), registryHelpText);
    } catch (...) {
        views::StoreError(views::currentError(), "AddHelpMenuEntry", kObject, views::KeepError::Keep);
    }
    views::RaiseStoredError();
}

// A plug-in that has no GetXMLHelpMenu, or whose XML cannot be used, is no error to the caller:
// the failure is traced, and false leads to the plain entry.
bool HelpMenu::AddXMLMenu(PluginControl& plugin) {
    try {
        const std::string text = platform::utf16ToUtf8(plugin.call("GetXMLHelpMenu").toText());
        pugi::xml_document document;
        // Text that is not well-formed XML gives no document, as a failed load does.
        const pugi::xml_node menu =
            document.load_string(text.c_str()) ? document.document_element() : pugi::xml_node();
        // Thrown to reach the catch below. The root's name must be "MENU" in capitals.
        if (!menu || std::string(menu.name()) != "MENU")
            throw views::RuntimeError(views::kErrObjectNotSet, "Object variable or With block variable not set",
                                      "Kalmora");
        AddXMLMenuItems(menu);
        return true;
    } catch (...) {
        WriteTrace(views::ErrorSummary(views::currentError(), "AddXMLMenu", kObject));
        return false;
    }
}

void HelpMenu::AddXMLMenuItems(const pugi::xml_node& node) {
    // An error in a child skips the --state_.depth after the call, so the catch restores the depth
    // from here. Otherwise the next plug-in's menu would start too deep.
    const int depthAtStart = state_.depth;
    try {
        // The node comes before its children, so a submenu is opened before its items are added.
        AddXMLMenuItem(node, state_.depth);
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            ++state_.depth;
            AddXMLMenuItems(child);
            --state_.depth;
        }
    } catch (...) {
        views::StoreError(views::currentError(), "AddXMLMenuItems", kObject, views::KeepError::Keep);
        state_.depth = depthAtStart;
    }
    views::RaiseStoredError();
}

void HelpMenu::AddXMLMenuItem(const pugi::xml_node& node, int depth) {
    try {
        const auto name = node.attribute("name");
        // An element without a name adds nothing itself, but AddXMLMenuItems() still walks its
        // children one level deeper.
        if (node.type() == pugi::node_element && name) {
            const auto file = node.attribute("helpfile");
            const auto context = node.attribute("helpcontext");
            // An item without a tag.
            if (!file && !context)
                throw views::RuntimeError(views::kErrInvalidUseOfNull, "Invalid use of Null", "Kalmora");
            std::string tag = file.value();
            // The tag is file, zero character, context: "a.chm" and "12" give 8 characters. The
            // zero is added as a counted string because a "\0" literal would end before it.
            // ShowHelp() takes the two apart again.
            if (context) tag += std::string(1, '\0') + context.value();
            AddMenuItemToSubmenu(name.value(), depth, tag);
        }
    } catch (...) {
        views::StoreError(views::currentError(), "AddXMLMenuItem", kObject, views::KeepError::Keep);
    }
    views::RaiseStoredError();
}

void HelpMenu::AddMenuItemToSubmenu(const std::string& caption, int depth, const std::string& tag) {
    try {
        if (depth <= 0) throw noControl("");
        if (depth == 1) {
            // Looked up before the counter moves, so a number out of range throws and leaves the
            // current submenu as it was.
            auto& head = header(state_.submenuNumber + 1);
            ++state_.submenuNumber;
            state_.submenuItem = 0;
            head.submenu->setTitle(QString::fromStdString(caption));
            head.submenu->menuAction()->setVisible(true);
            head.tag = tag;
        } else {
            // Depth 2 and everything below it go into the current submenu as one flat list. With
            // no submenu opened yet the number is 0, and items() throws.
            auto& array = items(state_.submenuNumber);
            // Member 0 is used without loading; each later index must be loaded before member()
            // can be asked for it.
            if (state_.submenuItem > 0) array.load(state_.submenuItem);
            auto& member = array.member(state_.submenuItem);
            MenuArray::setCaption(member, caption);
            member.action->setVisible(true);
            member.tag = tag;
            ++state_.submenuItem;
        }
    } catch (...) {
        views::StoreError(views::currentError(), "AddMenuItemToSubmenu", kObject, views::KeepError::Keep);
    }
    views::RaiseStoredError();
}

void HelpMenu::AddMenuItem(const std::string& caption, const std::string& tag) {
    try {
        WriteTrace("name:" + caption + " tag:" + tag);
        if (state_.helpEntry > 0) entries_->load(state_.helpEntry);
        auto& member = entries_->member(state_.helpEntry);
        MenuArray::setCaption(member, caption);
        member.action->setVisible(true);
        member.tag = tag;
        // Counted last, so an entry that fails does not use up its index. The count runs on across
        // plug-ins.
        ++state_.helpEntry;
    } catch (...) {
        views::StoreError(views::currentError(), "AddMenuItem", kObject, views::KeepError::Keep);
    }
    views::RaiseStoredError();
}

// Unlike the Add methods, this one stores an error without raising it again.
void HelpMenu::ShowHelp(const std::string& tag) {
    try {
        WriteTrace("ShowHelp:" + tag);
        std::string file, context;
        MainWindow::SplitNodeKey(tag, file, context);
        // A tag without a context opens the file's table of contents.
        if (context.empty()) {
            WriteTrace("CALL Win32API.HtmlHelp(," + file + ",,)");
            HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOC, 0);
            return;
        }
        WriteTrace("CALL Win32API.HtmlHelp(," + file + ",Win32API.HH_HELP_CONTEXT," + context + ")");
        std::size_t used = 0;
        long number = 0;
        try {
            number = std::stol(context, &used);
        } catch (...) {
            used = 0;
        }
        // The whole context must be a number: "12" uses 2 of 2 characters, "12a" only 2 of 3, and
        // "abc" makes stol throw and leaves 0. The last two store a type mismatch and open
        // nothing.
        if (used != context.size()) {
            views::StoreError(views::RuntimeError(views::kErrTypeMismatch, "Type mismatch", "Kalmora"), "ShowHelp",
                              kObject, views::KeepError::Drop);
            return;
        }
        // If the context cannot be shown, the file is opened without it.
        if (!HtmlHelpA(nullptr, file.c_str(), HH_HELP_CONTEXT, static_cast<std::uintptr_t>(number)))
            HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0);
    } catch (...) {
        views::StoreError(views::currentError(), "ShowHelp", kObject, views::KeepError::Drop);
    }
}

}  // namespace kalmora
