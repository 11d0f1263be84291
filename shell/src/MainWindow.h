// frmMain: Kalmora's main window. It creates the plug-ins named in the
// machine registry, hosts their widgets in its plug-in area, offers them
// its members (tree, toolbar, menus, help), routes every command to the
// current plug-in's cp_action, and asks the plug-ins before it closes.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QScrollBar>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Extra.h"
#include "HelpMenu.h"
#include "Layout.h"
#include "MenuArray.h"
#include "PluginControl.h"
#include "PluginLoader.h"
#include "PluginRegistry.h"
#include "platform/com.h"

namespace kalmora {

class CommandLineArguments;
class Splitter;
class MainWindowObject;

// A toolbar button as the plug-ins see it.
struct ToolbarButton {
    std::string key;
    int style = 0;  // 3: separator
    QAction* action = nullptr;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const Translation& translation, const CommandLineArguments& commandLine);
    ~MainWindow() override;

    // Form_Load: geometry, settings, captions, plug-ins, the first display.
    virtual void load();
    // Form_Unload through the close box, File Exit or the system; answers
    // whether the closing was cancelled by a plug-in.
    bool unloadWindow();
    // When no plug-in can be shown the window goes without asking any.
    void unloadWithoutAsking();
    // The single-instance guard, closed when the window unloads.
    void keepSingleInstance(SingleInstanceMutex mutex) { singleInstance_ = std::move(mutex); }

    // Outcome of loading the plug-ins.
    bool NoPlugins() const { return noPlugins_; }
    NoComponentReason ReasonForNoComponent() const { return reason_; }
    int PluginsRegistryErrors() const { return loader_.registryErrors(); }
    int ComponentsNotLoaded() const { return loader_.componentsNotLoaded(); }
    int ComponentsNotInitialized() const { return loader_.componentsNotInitialized(); }
    const std::vector<std::unique_ptr<PluginControl>>& Plugins() const { return plugins_; }
    PluginControl* currentPlugin() const { return current_; }
    PluginControl* pluginNamed(const std::string& controlName) const;
    // The control of that name; raises "No control named" without one.
    PluginControl& controlNamed(const std::string& controlName) const;

    // Members for the plug-ins.
    QTreeWidget* NavigationTree() const { return tree_; }
    QToolBar* SymbolBar() const { return toolbar_; }
    std::vector<ToolbarButton>& toolbarButtons() { return buttons_; }
    ToolbarButton& addToolbarButton(int index, const std::string& key, const std::string& caption, int style,
                                    const std::string& image);
    void clearToolbar();
    void setSelectedNode(QTreeWidgetItem* node) { selectedNode_ = node; }
    QTreeWidgetItem* selectedNode() const { return selectedNode_; }
    void SetHelpID(std::int32_t helpId) { helpContextId_ = helpId; }
    std::int32_t helpContextId() const { return helpContextId_; }
    void SetHelpFile(const std::string& helpFile) { appHelpFile_ = helpFile; }
    const std::string& applicationHelpFile() const { return appHelpFile_; }
    void VisibleSizeChanged();
    const std::string& Action() const { return action_; }
    MenuArray* menuArray(const std::string& name);  // case-insensitive; null when none
    IDispatch* automationObject() const;

    // Commands (the event handlers of the window's controls).
    void nodeClick(QTreeWidgetItem* node);
    void nodeExpand(QTreeWidgetItem* node);
    void menuEntryClick(MenuArray& array, int index);
    void toolbarButtonClick(const std::string& key);
    // OLE drag over and drop on the tree: the drop effect.
    std::int32_t treeDragOver(IDispatch* data, int button, int shift, QPoint position);
    std::int32_t treeDragDrop(IDispatch* data, int button, int shift, std::int32_t effect);
    void fileExitClick();
    void helpAboutClick();
    void helpEntryClick(MenuArray& array, int index);

    // Layout (pixels for the window, twips inside the plug-in area).
    void ResizePlugin(PluginControl& plugin);
    const SplitterState& splitter() const { return splitter_; }
    void splitterMouseDown(double screenX);
    void splitterMouseMove(double screenX, Qt::MouseButtons buttons, bool captured);
    QWidget* pluginArea() const { return pluginArea_; }
    QScrollBar* horizontalScrollBar() const { return hsb_; }
    QScrollBar* verticalScrollBar() const { return vsb_; }
    QWidget* sizeGrip() const { return sizeGrip_; }
    HelpMenu& helpMenu() { return *helpMenu_; }
    void layoutForm();

    // The tree's nodes: relationship 4 makes a child of relative; without a
    // relative a top-level node, placed in the order of the texts.
    QTreeWidgetItem* addNode(QTreeWidgetItem* relative, int relationship, const std::string& key,
                             const std::string& text);
    QTreeWidgetItem* nodeByKey(const std::string& key) const;
    std::vector<QTreeWidgetItem*> allNodes() const;
    QTreeWidgetItem* dropHighlight() const { return dropHighlight_; }

    // The node's control name and action word (split at the NUL).
    static void SplitNodeKey(const std::string& key, std::string& first, std::string& second);
    static std::string nodeKey(const QTreeWidgetItem* node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Calls a member of the control that owns the node: the node's action
    // word first (by reference, as the contract passes it), then the others.
    platform::Variant callNodeControl(QTreeWidgetItem* node, std::string_view member,
                                      std::vector<platform::Variant> arguments);
    void keepToolbarHeight();
    void buildMenus();
    void buildPluginArea();
    void setCaptions();
    PluginControl& keepPlugin(const PluginData& entry, PluginLoader::Loaded loaded);
    void SetCurrentPlugin();
    void showFirstPlugin();
    void SwitchToSelectedPlugin(PluginControl& next, PluginControl* previous);
    void SetMainMenu(PluginControl& plugin);
    void SetToolbar(PluginControl& plugin);
    void ClearStandardMenus();
    void ClearPluginMenus();
    bool AskPluginsToQuit();
    void saveAndRelease();
    void releasePlugins();
    void scrollPlugin();
    void selectAndExpand(QTreeWidgetItem* node);
    QTreeWidgetItem* firstTopLevelNode() const;

    const Translation& translation_;
    const CommandLineArguments& commandLine_;
    QTreeWidget* tree_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QWidget* central_ = nullptr;
    QWidget* pluginArea_ = nullptr;
    QScrollBar* hsb_ = nullptr;
    QScrollBar* vsb_ = nullptr;
    QWidget* sizeGrip_ = nullptr;
    Splitter* splitterBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* fileSeparatorExit_ = nullptr;
    QAction* fileExit_ = nullptr;
    QMenu* helpMenuWidget_ = nullptr;
    QAction* helpAbout_ = nullptr;
    std::vector<std::unique_ptr<MenuArray>> menuArrays_;
    std::unique_ptr<HelpMenu> helpMenu_;
    std::vector<ToolbarButton> buttons_;

    std::vector<std::unique_ptr<PluginControl>> plugins_;
    PluginControl* current_ = nullptr;
    std::string selectedPlugin_;
    QTreeWidgetItem* selectedNode_ = nullptr;
    QTreeWidgetItem* dropHighlight_ = nullptr;
    std::string action_;
    std::int32_t helpContextId_ = 0;
    std::string appHelpFile_;
    SplitterState splitter_;
    bool noPlugins_ = false;
    NoComponentReason reason_ = NoComponentReason::NoneRegistered;
    bool unloaded_ = false;
    SingleInstanceMutex singleInstance_;
    platform::ComPtr<MainWindowObject> object_;
    PluginLoader loader_;
};

}  // namespace kalmora
