// The Help menu that the plug-ins fill: each plug-in's XML help menu
// becomes a submenu (m1 ... m11) with its items; a plug-in whose XML
// cannot be used gets one plain entry of mnuHelpEntries. Every entry's tag
// is a help file, a NUL and a context; a click opens the help viewer.
#pragma once

#include <QMenu>
#include <array>
#include <memory>
#include <string>

#include "MenuArray.h"

namespace pugi {
class xml_node;
}

namespace kalmora {

class PluginControl;

inline constexpr int kHelpSubmenus = 11;

class HelpMenu {
public:
    struct State {
        int submenuNumber = 0;
        int submenuItem = 0;
        int helpEntry = 0;
        int depth = 0;
    };
    struct Header {
        QMenu* submenu = nullptr;
        std::string tag;
    };

    // The submenus go before anchor in help.
    HelpMenu(QMenu* help, QAction* anchor, std::function<void(MenuArray&, int)> clicked);

    MenuArray& entries() { return *entries_; }
    Header& header(int number);    // m1 ... m11; throws for any other number
    MenuArray& items(int number);  // m1s ... m11s
    const State& state() const { return state_; }

    // Throws 9000 when even the plain entry fails.
    void AddHelpMenuEntry(PluginControl& plugin, const std::string& registryHelpText);
    bool AddXMLMenu(PluginControl& plugin);
    void ShowHelp(const std::string& tag);

private:
    void AddXMLMenuItems(const pugi::xml_node& node);
    void AddXMLMenuItem(const pugi::xml_node& node, int depth);
    void AddMenuItemToSubmenu(const std::string& caption, int depth, const std::string& tag);
    void AddMenuItem(const std::string& caption, const std::string& tag);

    QMenu* help_;
    std::unique_ptr<MenuArray> entries_;
    std::array<Header, kHelpSubmenus> headers_;
    std::array<std::unique_ptr<MenuArray>, kHelpSubmenus> items_;
    State state_;
};

}  // namespace kalmora
