/*
 * Keeps a sparse set of menu entries in step with the actions of a Qt menu. An ordered map from
 * index to entry decides both which members exist and where a new action goes in the menu. Loading
 * and unloading change map and menu together, and a triggered action reports its array and index
 * through the callback given at construction.
 */
#include "MenuArray.h"

#include "views/RuntimeError.h"

namespace kalmora {

MenuArray::MenuArray(std::string name, QMenu* menu, QAction* anchor, std::function<void(MenuArray&, int)> clicked)
    : name_(std::move(name)), menu_(menu), anchor_(anchor), clicked_(std::move(clicked)) {
    entries_[0].action = makeAction(0);
}

QAction* MenuArray::makeAction(int index) {
    auto* action = new QAction(menu_);
    action->setVisible(false);
    // Members keep the order of their indexes, before the anchor.
    QAction* before = anchor_;
    // The first loaded member with a higher index becomes the insertion point: with 0, 2 and 5
    // loaded, index 3 goes before 5, and index 7 before the anchor.
    auto next = entries_.upper_bound(index);
    if (next != entries_.end()) before = next->second.action;
    menu_->insertAction(before, action);
    // The lambda holds this array's address, so the array must stay alive as long as its actions
    // can fire.
    QObject::connect(action, &QAction::triggered, action, [this, index] {
        if (clicked_) clicked_(*this, index);
    });
    return action;
}

void MenuArray::load(int index) {
    if (index < 0) throw views::RuntimeError(kErrNoSuchMember, "Control array element '" + std::to_string(index) + "' doesn't exist");
    if (has(index)) throw views::RuntimeError(kErrAlreadyLoaded, "Object already loaded");
    auto* action = makeAction(index);
    // A new member starts as a copy of member 0's look, visible.
    action->setVisible(true);
    entries_[index].action = action;
}

void MenuArray::unload(int index) {
    if (index == 0) throw views::RuntimeError(kErrCannotUnload, "Can't unload controls created at design time");
    auto found = entries_.find(index);
    if (found == entries_.end())
        throw views::RuntimeError(kErrNoSuchMember, "Control array element '" + std::to_string(index) + "' doesn't exist");
    // Deleting the action also takes it out of the menu and ends its click connection.
    delete found->second.action;
    entries_.erase(found);
}

MenuArray::Entry& MenuArray::member(int index) {
    auto found = entries_.find(index);
    if (found == entries_.end())
        throw views::RuntimeError(kErrNoSuchMember, "Control array element '" + std::to_string(index) + "' doesn't exist");
    return found->second;
}

void MenuArray::setCaption(Entry& entry, const std::string& caption) {
    entry.caption = caption;
    // A separator is a line; a style would draw its text as a heading.
    const bool separator = caption == "-";
    entry.action->setSeparator(separator);
    entry.action->setText(separator ? QString() : QString::fromStdString(caption));
}

void MenuArray::setMenuVisible(bool visible) {
    if (menu_) menu_->menuAction()->setVisible(visible);
}

bool MenuArray::menuVisible() const { return menu_ && menu_->menuAction()->isVisible(); }

void MenuArray::setMenuCaption(const std::string& caption) {
    if (menu_) menu_->setTitle(QString::fromStdString(caption));
}

// Unloads from the highest index down, so gaps don't matter; member 0 stays loaded because unload
// refuses it.
void MenuArray::clear() {
    while (upperBound() > 0) unload(upperBound());
    setMenuVisible(false);
}

}  // namespace kalmora
