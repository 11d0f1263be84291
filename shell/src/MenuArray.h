// A menu of the main window and its control array of entries: member 0
// exists from the start, plug-ins load further members by index and set
// their caption ("-" makes a separator), tag, visibility, enabled and
// checked states. A click hands the member's index to the window.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "common/RuntimeError.h"

namespace kalmora {

// The runtime's errors of control arrays.
using views::kErrNoSuchMember;
inline constexpr std::int32_t kErrAlreadyLoaded = 360;
inline constexpr std::int32_t kErrCannotUnload = 362;

class MenuArray {
public:
    struct Entry {
        QAction* action = nullptr;
        std::string tag;
        std::string caption;  // as the plug-in set it: "-" for a separator
    };

    // Members are inserted before anchor (null: at the end of menu).
    MenuArray(std::string name, QMenu* menu, QAction* anchor, std::function<void(MenuArray&, int)> clicked);
    MenuArray(const MenuArray&) = delete;
    MenuArray& operator=(const MenuArray&) = delete;

    const std::string& name() const { return name_; }
    QMenu* menu() const { return menu_; }

    void load(int index);
    void unload(int index);
    Entry& member(int index);  // throws 340 for a member not loaded
    bool has(int index) const { return entries_.count(index) != 0; }
    int count() const { return static_cast<int>(entries_.size()); }
    int upperBound() const { return entries_.empty() ? -1 : entries_.rbegin()->first; }

    static void setCaption(Entry& entry, const std::string& caption);

    // The menu itself (its title in the bar).
    void setMenuVisible(bool visible);
    bool menuVisible() const;
    void setMenuCaption(const std::string& caption);

    // Unloads every member above 0 and hides the menu.
    void clear();

private:
    QAction* makeAction(int index);

    std::string name_;
    QPointer<QMenu> menu_;
    QAction* anchor_;
    std::function<void(MenuArray&, int)> clicked_;
    std::map<int, Entry> entries_;
};

}  // namespace kalmora
