// The shell's side of the contract with the plug-ins, as automation
// objects that a plug-in calls late-bound: the main window (its public
// members and its menus by name), the navigation tree with its nodes, the
// toolbar with its buttons, the menu arrays with their entries, and the
// data object of a drag over the tree.
//
// Main window: ReasonForNoComponent, ComponentsNotLoaded,
//   PluginsRegistryErrors, NoPlugins, Plugins (Count, Item(i) -> ControlName),
//   NavigationTree, SymbolBar, SelectedNode (put), SetHelpID(id),
//   SetHelpFile(file), VisibleSizeChanged, Action, and every menu by name:
//   mnuFile, mnuEdit, mnuPluginA ... mnuPluginE, mnuOptions, mnuHelp
//   (Visible, Caption) and their arrays mnuFileEntries, mnuEditEntries,
//   mnuPluginAEntries ... (Load(i), Unload(i), Count, UBound, Item(i)).
// Menu entry: Caption ("-" a separator), Tag, Visible, Enabled, Checked.
// Tree: Nodes (Add(relative, relationship, key, text), Count, Item(key or
//   1-based index), Clear); a node: Key, Text, Expanded, Selected, Tag,
//   Children, Parent. Relationship 4 makes a child of the relative.
// Toolbar: ImageList (any object; images are found by their keys),
//   Buttons (Add(index, key, caption, style, image), Clear, Count,
//   Item(key or 1-based index)); a button: Key, ToolTipText, Enabled,
//   Visible, Caption, Style. Style 3 makes a separator.
// Data object: GetFormat(format) and GetData(format); format 1 is text.
#pragma once

#include <QMimeData>
#include <QPointer>
#include <QTreeWidgetItem>

#include "DispatchObject.h"

namespace kalmora {

class MainWindow;

class MainWindowObject : public DispatchObject {
public:
    explicit MainWindowObject(MainWindow* window);

private:
    MainWindow& window() const;
    QPointer<MainWindow> window_;
};

// The automation object of a tree node (made anew on each request).
platform::ComPtr<IDispatch> nodeObject(MainWindow* window, QTreeWidgetItem* item);
// The data of a drag, for the plug-ins' DragOver and DragDrop.
platform::ComPtr<IDispatch> dataObject(const QMimeData* data);

}  // namespace kalmora
