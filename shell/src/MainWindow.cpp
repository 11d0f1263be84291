/*
 * Runs the shell's main window: a navigation tree, a splitter and an area that shows one plug-in
 * at a time, with menus and a toolbar for the plug-in to fill. load restores the settings, has the
 * loader bring in the plug-ins and shows the first one; later clicks on a node, menu entry or
 * button become cp_action calls on a plug-in. A node's key holds a control name and an action
 * word, which is how a click finds its plug-in. current_ points into plugins_, which owns the
 * controls, so it is cleared before they are released. Widgets are placed in pixels, while saved
 * geometry, scroll bar values and plug-in sizes are in twips.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include "AboutDialog.h"
#include "CommandLineArguments.h"
#include "HostObjects.h"
#include "ShellSettings.h"
#include "ShellTrace.h"
#include "ToolbarIcons.h"
#include "platform/htmlhelp.h"
#include "platform/modal.h"
#include "common/ShellContract.h"
#include "common/errlib.h"
#include "common/QtText.h"

namespace kalmora {

using views::toQString;

// The bar between tree and plug-in area; it hands the pointer's screen
// position to the window while the left button drags it.
class Splitter : public QWidget {
public:
    explicit Splitter(MainWindow* window, QWidget* parent) : QWidget(parent), window_(window) {
        setCursor(Qt::SplitHCursor);
        setObjectName("picSplitter");
        // A bar the user can see between tree and plug-in area.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Mid);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Remembers whether the press that began the drag was the left button; a move counts only
        // if this holds and the left button is still down.
        captured_ = event->button() == Qt::LeftButton;
        // The screen position is used because the bar itself moves during the drag, which would
        // shift positions measured relative to it.
        window_->splitterMouseDown(event->globalPosition().x());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        window_->splitterMouseMove(event->globalPosition().x(), event->buttons(), captured_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { captured_ = false; }

private:
    // Not owned; the window is also an ancestor of this widget and outlives it.
    MainWindow* window_;
    bool captured_ = false;
};

namespace {

// The value does not fit a signed 32-bit integer, so it is written unsigned and cast, which gives
// the negative number that errors are compared with.
constexpr std::int32_t kErrServerGone = static_cast<std::int32_t>(0x80010007u);
// Raised for a repeated non-empty key, both among toolbar buttons and among tree nodes.
constexpr std::int32_t kErrKeyNotUnique = 35602;

// These names must match the ones buildMenus puts together from the letters A to E, since
// ClearPluginMenus uses the looked-up array without a null check.
const char* const kPluginMenus[] = {"mnuPluginAEntries", "mnuPluginBEntries", "mnuPluginCEntries",
                                    "mnuPluginDEntries", "mnuPluginEEntries"};

std::string folded(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the step through unsigned char.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs one statement of a handler that goes on with the next one: the
// error is traced and handed to onError.
void statement(const std::function<void()>& body,
               const std::function<void(const views::RuntimeError&)>& onError = {}) {
    views::guarded({"frmMain", {}}, body, [&](const views::RuntimeError& error, const views::Where& where) {
        traced(error, where);
        if (onError) onError(error);
    });
}

}  // namespace

MainWindow::MainWindow(const Translation& translation, const CommandLineArguments& commandLine)
    : translation_(translation), commandLine_(commandLine) {
    setObjectName("frmMain");
    toolbar_ = addToolBar("tlbSymbolBar");
    toolbar_->setObjectName("tlbSymbolBar");
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Measures a button, so it has to follow the icon size and button style set above.
    keepToolbarHeight();

    central_ = new QWidget(this);
    setCentralWidget(central_);
    tree_ = new QTreeWidget(central_);
    tree_->setObjectName("treNavigationTree");
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    // Qt delivers drag and drop events of an item view to its viewport, so the filter sits there
    // and not on the tree itself.
    tree_->viewport()->installEventFilter(this);
    splitterBar_ = new Splitter(this, central_);
    buildPluginArea();
    // Installed once tree, splitter and plug-in area exist, because a resize of central_ runs
    // layoutForm, which places all three.
    central_->installEventFilter(this);
    buildMenus();

    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { nodeClick(item); });
    // Enter on a node chosen with the keys acts as a click.
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { nodeClick(item); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { nodeExpand(item); });
    object_ = platform::ComPtr<MainWindowObject>(new MainWindowObject(this));
    // The loader is given the automation object and the plug-in area, so both must have been
    // created by now.
    loader_ = PluginLoader({object_.get(), pluginArea_});
}

// Lets the plug-ins go while the window's members and child widgets still exist; after an earlier
// unload the list is already empty and nothing happens.
MainWindow::~MainWindow() { releasePlugins(); }

// The pointer is borrowed: object_ keeps its own reference, and the caller gets none.
IDispatch* MainWindow::automationObject() const { return object_.get(); }

void MainWindow::buildPluginArea() {
    pluginArea_ = new QWidget(central_);
    pluginArea_->setObjectName("picPluginArea");
    // A resize of the area refits the shown plug-in; until current_ is set, the filter passes over
    // it.
    pluginArea_->installEventFilter(this);
    hsb_ = new QScrollBar(Qt::Horizontal, pluginArea_);
    hsb_->setObjectName("hsbPlugin");
    vsb_ = new QScrollBar(Qt::Vertical, pluginArea_);
    vsb_->setObjectName("vsbPlugin");
    sizeGrip_ = new QWidget(pluginArea_);
    sizeGrip_->setObjectName("picSizeGrip");
    sizeGrip_->setAutoFillBackground(true);
    // Hidden until ResizePlugin finds that the shown plug-in needs them.
    for (QWidget* part : {static_cast<QWidget*>(hsb_), static_cast<QWidget*>(vsb_), sizeGrip_}) part->hide();
    // A pixel a small step, five pixels a large one; values are twips.
    for (QScrollBar* bar : {hsb_, vsb_}) {
        bar->setMinimum(0);
        bar->setSingleStep(kTwipsPerPixel);
        bar->setPageStep(5 * kTwipsPerPixel);
        // Both bars share one handler, which reads both values and so does not need to know which
        // bar moved.
        connect(bar, &QScrollBar::valueChanged, this, [this] { scrollPlugin(); });
    }
}

void MainWindow::buildMenus() {
    auto clicked = [this](MenuArray& array, int index) { menuEntryClick(array, index); };
    auto addArray = [&](const std::string& name, QMenu* menu, QAction* anchor) {
        // Held by unique_ptr so that the pointers given out by addArray and menuArray stay valid
        // when the vector grows.
        menuArrays_.push_back(std::make_unique<MenuArray>(name, menu, anchor, clicked));
        return menuArrays_.back().get();
    };
    auto* bar = menuBar();
    fileMenu_ = bar->addMenu("File");
    fileMenu_->setObjectName("mnuFile");
    // Doubles as the anchor of the File entries and stays hidden while there are none to set apart
    // from Exit.
    fileSeparatorExit_ = fileMenu_->addSeparator();
    fileSeparatorExit_->setVisible(false);
    fileExit_ = fileMenu_->addAction("Exit");
    connect(fileExit_, &QAction::triggered, this, [this] { fileExitClick(); });
    addArray("mnuFileEntries", fileMenu_, fileSeparatorExit_);

    auto* edit = bar->addMenu("Edit");
    edit->setObjectName("mnuEdit");
    addArray("mnuEditEntries", edit, nullptr)->setMenuVisible(false);
    for (char letter = 'A'; letter <= 'E'; ++letter) {
        auto* menu = bar->addMenu(QString("Plugin") + letter);
        menu->setObjectName(QString("mnuPlugin") + letter);
        // The letter A gives the array mnuPluginAEntries, and so on up to mnuPluginEEntries.
        addArray(std::string("mnuPlugin") + letter + "Entries", menu, nullptr)->setMenuVisible(false);
    }
    auto* options = bar->addMenu("Options");
    options->setObjectName("mnuOptions");
    addArray("mnuOptionsEntries", options, nullptr)->setMenuVisible(false);

    helpMenuWidget_ = bar->addMenu("Help");
    helpMenuWidget_->setObjectName("mnuHelp");
    auto* separator = helpMenuWidget_->addSeparator();
    helpAbout_ = helpMenuWidget_->addAction("About");
    connect(helpAbout_, &QAction::triggered, this, [this] { helpAboutClick(); });
    helpMenu_ = std::make_unique<HelpMenu>(helpMenuWidget_, separator,
                                           [this](MenuArray& array, int index) { helpEntryClick(array, index); });
    // Stands in until load has read the plug-in list; if reading it fails, the entry stays
    // visible.
    helpMenu_->entries().member(0).action->setVisible(true);
}

// Finds an array by name without regard to case, so MNUFILEENTRIES finds mnuFileEntries. An
// unknown name gives null; callers in this class pass names from buildMenus and use the result
// unchecked. The array stays owned by the window.
MenuArray* MainWindow::menuArray(const std::string& name) {
    const std::string wanted = folded(name);
    for (auto& array : menuArrays_)
        if (folded(array->name()) == wanted) return array.get();
    // The help entries belong to helpMenu_ and not to menuArrays_, so they need a test of their
    // own.
    if (wanted == "mnuhelpentries") return &helpMenu_->entries();
    return nullptr;
}

// Compares names exactly, case included, unlike menuArray. Returns null when nothing matches;
// controlNamed is the variant that throws.
PluginControl* MainWindow::pluginNamed(const std::string& controlName) const {
    for (const auto& plugin : plugins_)
        if (plugin->name() == controlName) return plugin.get();
    return nullptr;
}

void MainWindow::setCaptions() {
    setWindowTitle(toQString(translation_.TranslateKey("pace&link")));
    // A message box without a caption of its own is titled as the program.
    platform::setApplicationTitle(windowTitle());
    menuArray("mnuEditEntries")->setMenuCaption(toQString(translation_.TranslateKey("Edit")).toStdString());
    menuArray("mnuOptionsEntries")->setMenuCaption(toQString(translation_.TranslateKey("Options")).toStdString());
    fileMenu_->setTitle(toQString(translation_.TranslateKey("File")));
    fileExit_->setText(toQString(translation_.TranslateKey("Exit")));
    helpMenuWidget_->setTitle(toQString(translation_.TranslateKey("Help")));
    helpAbout_->setText(toQString(translation_.TranslateKey("About")));
}

// --- loading -----------------------------------------------------------------------

void MainWindow::load() {
    traceEnter("frmMain.Form_Load()");
    // Without a primary screen, 800 by 600 pixels stand in for its size.
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(800, 600);
    const auto position =
        GeometrySettings().LoadPositions(screen.width() * kTwipsPerPixel, screen.height() * kTwipsPerPixel);
    // Positions are stored in twips and divided back to pixels. This comes before the splitter
    // settings are loaded, because that call is given the resulting window width.
    setGeometry(int(position.left / kTwipsPerPixel), int(position.top / kTwipsPerPixel),
                int(position.width / kTwipsPerPixel), int(position.height / kTwipsPerPixel));
    WindowState state = WindowState::Normal;
    GeometrySettings().LoadSettings(splitter_.treeWidth, state, width());
    // The flag is added after setGeometry, so that the window has its normal rectangle to go back
    // to when it is restored.
    if (state == WindowState::Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The splitter starts where the tree ends plus its own width; layoutForm needs both values
    // consistent.
    splitter_.splitterLeft = splitter_.treeWidth + kSplitterWidth;
    splitter_.dragX = 0;
    selectedPlugin_ = GeneralSettings().LoadSettings();
    // A component named on the command line takes precedence over the one saved at the last exit.
    if (commandLine_.ShowComponent()) selectedPlugin_ = commandLine_.ShowComponentValue();
    setCaptions();
    const int barThickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // ResizePlugin later reads the thickness back from the bars to work out the room they take, so
    // it is fixed before any plug-in is shown.
    hsb_->setFixedHeight(barThickness);
    vsb_->setFixedWidth(barThickness);
    plugins_.clear();
    try {
        noPlugins_ = false;
        const auto list = loader_.LoadPluginsData();
        // The help menu's own entry stands only while no plug-in offers one.
        helpMenu_->entries().member(0).action->setVisible(false);
        // The first callback takes over the loaded control and hands back a reference to it; the
        // second marks the control as current if it is the wanted one and offers its help file to
        // the help menu.
        loader_.AddPlugins(list,
                           {[this](const PluginData& entry, PluginLoader::Loaded loaded) -> PluginControl& {
                                return keepPlugin(entry, std::move(loaded));
                            },
                            [this](const PluginData& entry, PluginControl& control) {
                                if (entry.ControlName == selectedPlugin_) current_ = &control;
                                helpMenu_->AddHelpMenuEntry(control, entry.HelpFile);
                            }});
        // Reached with no current plug-in when the wanted name is empty, unknown or failed to
        // load. The fallback either sets current_ or throws, so showFirstPlugin can use it without
        // a check.
        if (!current_) SetCurrentPlugin();
        showFirstPlugin();
    } catch (...) {
        const auto error = views::currentError();
        traceError(error);
        // A known reason is kept and noPlugins_ set, which makes unloadWindow skip saving. Any
        // other error is just traced, and the window stays usable.
        if (const auto reason = PluginLoader::reasonFor(error.number())) {
            reason_ = *reason;
            noPlugins_ = true;
        } else {
            traceDetail("Unexpected error!");
        }
    }
    // Done outside the try block so that the window is laid out even when no plug-in could be
    // loaded.
    layoutForm();
    traceExit("frmMain.Form_Load()");
}

PluginControl& MainWindow::keepPlugin(const PluginData& entry, PluginLoader::Loaded loaded) {
    WriteTrace("Help file for the component: " + entry.HelpFile);
    // The reference stays valid after the move below, since only the owning pointer changes hands
    // and the control stays where it is.
    PluginControl& control = *loaded.control;
    // A plug-in that does not accept a help file is still kept; the error is only traced.
    statement([&] {
        control.put("HelpFile", platform::Variant(std::u16string_view(platform::utf8ToUtf16(entry.HelpFile))));
    });
    // Stored before its node is expanded, because expanding can raise itemExpanded, and nodeExpand
    // then looks the control up by name in plugins_.
    plugins_.push_back(std::move(loaded.control));
    if (entry.ControlName == selectedPlugin_ && loaded.node) {
        platform::Variant key;
        // The loader's node is an automation object, so its key is read by name and used to find
        // the matching tree item. If the read fails, nothing is selected.
        if (SUCCEEDED(platform::invokeByName(loaded.node.get(), "Key", DISPATCH_PROPERTYGET, {}, &key)))
            selectAndExpand(nodeByKey(platform::utf16ToUtf8(key.toText())));
    }
    WriteTrace("EXIT frmMain.AddAndInitializePlugin()");
    return control;
}

QTreeWidgetItem* MainWindow::firstTopLevelNode() const {
    return tree_->topLevelItemCount() > 0 ? tree_->topLevelItem(0) : nullptr;
}

// Goes through the top-level nodes in order and takes the first whose key names a loaded control,
// then selects that node. Nodes without a control are traced and skipped; if none is left, it
// throws and load looks for the reason.
void MainWindow::SetCurrentPlugin() {
    // Plug-ins that added no node leave nothing to show: no plug-in is
    // correctly installed.
    QTreeWidgetItem* node = firstTopLevelNode();
    current_ = nullptr;
    while (node) {
        std::string controlName, action;
        SplitNodeKey(nodeKey(node), controlName, action);
        current_ = pluginNamed(controlName);
        if (current_) break;
        traceError(views::RuntimeError(kErrNoSuchControl, "No control named '" + controlName + "'"));
        // topLevelItem returns null for an index past the end, which ends the loop after the last
        // node.
        node = tree_->topLevelItem(tree_->indexOfTopLevelItem(node) + 1);
    }
    if (!current_ || !node) throw views::RuntimeError(kErrNoSuchControl, "No plug-in has a node in the tree");
    selectAndExpand(node);
}

// Expects current_ to be set. No previous plug-in has to be deactivated or hidden here, so this is
// shorter than SwitchToSelectedPlugin, and BeforeShow gets false instead of true.
void MainWindow::showFirstPlugin() {
    auto& plugin = *current_;
    // A member the plug-in lacks (438) is passed over, as are 340 and 35601;
    // any other error stops the first display.
    auto step = [this](const std::function<void()>& body) {
        try {
            body();
        } catch (const views::RuntimeError& error) {
            if (error.number() == views::kErrMemberNotFound) {
                traceError(error);
                // The help path may be cleared by an early step and still be filled later: a
                // plug-in without SetToolbar clears it here, then the HelpFile step sets it.
                appHelpFile_.clear();
            } else if (error.number() == views::kErrNoSuchMember || error.number() == views::kErrElementNotFound) {
                traceError(error);
            } else {
                throw;
            }
        }
    };
    step([&] { plugin.moveTo(0, 0); });
    step([&] { plugin.call("SetMenu"); });
    step([&] { plugin.call("SetToolbar"); });
    step([&] { plugin.call("BeforeShow", {platform::Variant(false)}); });
    step([&] { plugin.setVisible(true); });
    step([&] { appHelpFile_ = platform::utf16ToUtf8(plugin.get("HelpFile").toText()); });
    ResizePlugin(plugin);
}

// Selecting from code emits no itemClicked, so nodeClick does not run, no action is sent and
// selectedNode_ stays as it was. The user can therefore still click this node and get its action.
void MainWindow::selectAndExpand(QTreeWidgetItem* node) {
    if (!node) return;
    tree_->setCurrentItem(node);
    node->setExpanded(true);
}

// --- switching ------------------------------------------------------------------------

void MainWindow::SwitchToSelectedPlugin(PluginControl& next, PluginControl* previous) {
    // Hands menus, toolbar and plug-in area from previous to next. previous may be null; current_
    // is left for the caller to update afterwards.
    traceEnter("frmMain.SwitchToSelectedPlugin()");
    // Every step stands on its own, so that one failing plug-in member
    // never leaves one plug-in half hidden and the next not shown.
    auto onError = [this](const views::RuntimeError& error) {
        if (error.number() == views::kErrMemberNotFound || error.number() == views::kErrAutomation ||
            error.number() == kErrServerGone)
            appHelpFile_.clear();
    };
    if (previous) statement([&] { previous->call("Deactivate"); }, onError);
    SetMainMenu(next);
    // The old buttons go before the next plug-in adds its own, because addToolbarButton refuses a
    // key that is already in the bar.
    statement([&] { clearToolbar(); }, onError);
    SetToolbar(next);
    statement([&] { toolbar_->update(); }, onError);
    statement([&] { next.call("BeforeShow", {platform::Variant(true)}); }, onError);
    statement([&] { next.setVisible(true); }, onError);
    // Read after the menu and toolbar steps, so that a path cleared by an error in one of the
    // guarded steps before it is filled again if the plug-in has one.
    statement([&] { appHelpFile_ = platform::utf16ToUtf8(next.get("HelpFile").toText()); }, onError);
    // The next plug-in is made visible before the old one is hidden, so the area is not left empty
    // in between. The comparison keeps a plug-in from hiding itself.
    if (previous && previous != &next) statement([&] { previous->setVisible(false); }, onError);
    traceExit("frmMain.SwitchToSelectedPlugin()");
}

// Both clears come first so that the plug-in fills empty menus; if its SetMenu fails, the previous
// plug-in's entries are gone all the same.
void MainWindow::SetMainMenu(PluginControl& plugin) {
    statement([&] { ClearPluginMenus(); });
    statement([&] { ClearStandardMenus(); });
    statement([&] { plugin.call("SetMenu"); });
}

void MainWindow::SetToolbar(PluginControl& plugin) {
    statement([&] { plugin.call("SetToolbar"); });
}

void MainWindow::ClearStandardMenus() {
    menuArray("mnuEditEntries")->clear();
    menuArray("mnuOptionsEntries")->clear();
    auto* file = menuArray("mnuFileEntries");
    file->clear();
    // File contains Exit, so the menu itself must stay reachable; only its first entry and the
    // separator are hidden until a plug-in uses them.
    file->setMenuVisible(true);
    file->member(0).action->setVisible(false);
    fileSeparatorExit_->setVisible(false);
}

void MainWindow::ClearPluginMenus() {
    for (const char* name : kPluginMenus) menuArray(name)->clear();
}

// --- toolbar ---------------------------------------------------------------------------

ToolbarButton& MainWindow::addToolbarButton(int index, const std::string& key, const std::string& caption, int style,
                                            const std::string& image) {
    // Empty keys are exempt, so several separators can go without one.
    if (!key.empty())
        for (const auto& button : buttons_)
            if (button.key == key) throw views::RuntimeError(kErrKeyNotUnique, "Key is not unique in collection");
    if (index < 0 || index > int(buttons_.size()) + 1)
        throw views::RuntimeError(views::kErrIndexOutOfBounds, "Index out of bounds");
    const std::size_t position = index == 0 ? buttons_.size() : std::size_t(index - 1);
    // With no button at that position the pointer is null, and insertAction then appends.
    QAction* before = position < buttons_.size() ? buttons_[position].action : nullptr;
    auto* action = new QAction(toolbar_);
    if (style == static_cast<int>(views::ButtonStyle::Separator)) {
        action->setSeparator(true);
    } else {
        // Without an image name the key serves as one, just as it replaces an empty caption below.
        const QIcon icon = toolbarIcon(image.empty() ? key : image);
        action->setIcon(icon);
        action->setText(QString::fromStdString(caption.empty() ? key : caption));
        // The key is captured by value, because the vector's elements shift when buttons are
        // inserted.
        connect(action, &QAction::triggered, this, [this, key] { toolbarButtonClick(key); });
    }
    toolbar_->insertAction(before, action);
    // buttons_ keeps the same order as the bar, which the position lookup above relies on.
    buttons_.insert(buttons_.begin() + std::ptrdiff_t(position), ToolbarButton{key, style, action});
    return buttons_[position];
}

void MainWindow::keepToolbarHeight() {
    // A page without buttons would shrink the bar and move the whole window's
    // contents on every page switch: the bar keeps the height of a button.
    QPixmap picture(toolbar_->iconSize());
    picture.fill(Qt::transparent);
    auto* probe = toolbar_->addAction(QIcon(picture), QString());
    toolbar_->setMinimumHeight(toolbar_->sizeHint().height());
    toolbar_->removeAction(probe);
    delete probe;
}

void MainWindow::clearToolbar() {
    // Deleting a QAction also takes it off the toolbar, so no separate removal is needed.
    for (auto& button : buttons_) delete button.action;
    buttons_.clear();
}

// --- commands --------------------------------------------------------------------------

void MainWindow::nodeClick(QTreeWidgetItem* node) {
    traceEnter("frmMain.treNavigationTree_NodeClick()");
    // Clicking and activating are both connected, so one gesture can arrive twice; the second call
    // finds the same node and does nothing.
    if (node && node != selectedNode_) {
        selectedNode_ = node;
        std::string controlName, action;
        SplitNodeKey(nodeKey(node), controlName, action);
        traceDetail("nodeClicked.Key(strPluginName=" + controlName + ", strActionName=" + action + ")");
        action_ = action;
        views::guarded({"frmMain", "treNavigationTree_NodeClick"}, [&] {
            PluginControl* plugin = &controlNamed(controlName);
            if (plugin != current_) {
                SwitchToSelectedPlugin(*plugin, current_);
                // Set after the switch, which still needs the old plug-in, and before
                // ResizePlugin, whose scroll bar changes move whatever current_ points to.
                current_ = plugin;
            }
            plugin->moveTo(0, 0);
            ResizePlugin(*plugin);
            hsb_->setValue(hsb_->minimum());
            vsb_->setValue(vsb_->minimum());
            // Sent last, when the plug-in is already visible and has its size.
            current_->call("cp_action", {platform::Variant(action.c_str())});
        }, traced);
    }
    traceExit("frmMain.treNavigationTree_NodeClick()");
}

void MainWindow::nodeExpand(QTreeWidgetItem* node) {
    traceEnter("frmMain.treNavigationTree_Expand()");
    // Goes to the plug-in named in the node's key, which need not be the one shown.
    statement([&] { callNodeControl(node, "NodeExpand", {}); });
    traceExit("frmMain.treNavigationTree_Expand()");
}

void MainWindow::menuEntryClick(MenuArray& array, int index) {
    // A menu entry that fails is traced like every other command, so that
    // no error escapes the click.
    statement([&] {
        // Copied, so that the word stays valid even if the command rebuilds the menus.
        const std::string tag = array.member(index).tag;
        if (!current_) throw views::RuntimeError(views::kErrObjectNotSet, "No plug-in is shown");
        current_->call("cp_action", {platform::Variant(tag.c_str())});
    });
}

void MainWindow::toolbarButtonClick(const std::string& key) {
    traceEnter("frmMain.tlbSymbolBar_ButtonClick(buttonClicked[Key=" + key + "])");
    statement([&] {
        // The window answers this key itself, so help works with no plug-in shown. The return
        // leaves just the lambda, and the exit is still traced.
        if (key == "help_contents") {
            traceDetail("CALL Win32API.HtmlHelp(," + appHelpFile_ + ",," + std::to_string(helpContextId_) + ")");
            const std::string file = appHelpFile_.c_str();  // up to a NUL
            // A null result means the context number could not be opened; the help file's default
            // topic is tried instead.
            if (!HtmlHelpA(nullptr, file.c_str(), HH_HELP_CONTEXT, static_cast<std::uintptr_t>(helpContextId_)))
                HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0);
            return;
        }
        if (!current_) throw views::RuntimeError(views::kErrObjectNotSet, "No plug-in is shown");
        current_->call("cp_action", {platform::Variant(key.c_str())});
    });
    traceExit("frmMain.tlbSymbolBar_ButtonClick()");
}

PluginControl& MainWindow::controlNamed(const std::string& controlName) const {
    PluginControl* plugin = pluginNamed(controlName);
    if (!plugin) throw views::RuntimeError(kErrNoSuchControl, "No control named '" + controlName + "'");
    return *plugin;
}

// Calls a member of the plug-in that owns the node, with the node's action word put before the
// given arguments: DragOver with three arguments arrives with four. Throws for a null node or a
// key without a loaded control, so callers wrap it in statement.
platform::Variant MainWindow::callNodeControl(QTreeWidgetItem* node, std::string_view member,
                                              std::vector<platform::Variant> arguments) {
    std::string controlName, action;
    SplitNodeKey(nodeKey(node), controlName, action);
    PluginControl& plugin = controlNamed(controlName);
    platform::Bstr word(action);
    BSTR raw = word.get();
    // Passed by reference to raw, so word and raw must both live until the call returns.
    arguments.insert(arguments.begin(), byReference(VT_BSTR, &raw));
    return plugin.call(member, arguments);
}

std::int32_t MainWindow::treeDragOver(IDispatch* dragData, int button, int shift, QPoint position) {
    std::int32_t effect = 0;
    QTreeWidgetItem* node = tree_->itemAt(position);
    // Updated on each drag move, also to null over empty space, because treeDragDrop takes its
    // target from here.
    dropHighlight_ = node;
    if (!node) return effect;
    statement([&] {
        const std::vector<platform::Variant> drag{platform::Variant(dragData), platform::Variant(LONG(button)),
                                                  platform::Variant(LONG(shift))};
        // If the plug-in fails, effect keeps its 0 and the drop is refused at this place.
        effect = callNodeControl(node, "DragOver", drag).toLong(0);
    });
    return effect;
}

// Gets no position: the target is the node last dragged over. Without one, or if the plug-in
// fails, the caller's effect comes back unchanged.
std::int32_t MainWindow::treeDragDrop(IDispatch* dragData, int button, int shift, std::int32_t effect) {
    QTreeWidgetItem* node = dropHighlight_;
    // Cleared before the plug-in is called, so that the target is used for one drop only, whatever
    // the call does.
    dropHighlight_ = nullptr;
    if (!node) return effect;
    statement([&] {
        const std::vector<platform::Variant> drag{platform::Variant(dragData), platform::Variant(LONG(button)),
                                                  platform::Variant(LONG(shift))};
        effect = callNodeControl(node, "DragDrop", drag).toLong(effect);
    });
    return effect;
}

void MainWindow::fileExitClick() {
    // Leads to closeEvent, so leaving by the menu asks the plug-ins just as closing the window
    // does.
    statement([&] { close(); });
}

void MainWindow::helpAboutClick() {
    statement([&] {
        AboutDialog about(*this);
        platform::execModal(about);
    });
}

void MainWindow::helpEntryClick(MenuArray& array, int index) {
    statement([&] { helpMenu_->ShowHelp(array.member(index).tag); });
}

// --- closing ----------------------------------------------------------------------------

bool MainWindow::AskPluginsToQuit() {
    bool answer = true;
    for (const auto& plugin : plugins_) {
        try {
            answer = plugin->call("Quit").toLong(-1) != 0;
        } catch (...) {
            // A plug-in without Quit, or one that fails, consents.
        }
        if (!answer) break;
    }
    return !answer;
}

// Returns true if the window must stay open. Once it has been unloaded, further calls return false
// and do nothing, so a repeated close does not ask or save again.
bool MainWindow::unloadWindow() {
    if (unloaded_) return false;
    traceEnter("frmMain.Form_Unload()");
    bool cancel = false;
    try {
        if (AskPluginsToQuit()) {
            cancel = true;
        } else if (!noPlugins_) {
            saveAndRelease();
        }
    } catch (...) {
        traceError(views::currentError());
        // An error while saving, such as having no current plug-in, does not keep the window open.
        cancel = false;
    }
    if (!cancel) {
        releasePlugins();
        singleInstance_.close();
        unloaded_ = true;
    }
    traceExit("frmMain.Form_Unload()");
    return cancel;
}

void MainWindow::saveAndRelease() {
    if (!current_) throw views::RuntimeError(views::kErrObjectNotSet, "No plug-in is shown");
    // The name is asked from the live control, so this has to come before current_ is cleared and
    // the plug-ins are released.
    selectedPlugin_ = platform::utf16ToUtf8(current_->get("ControlName").toText());
    GeneralSettings().SaveSettings(selectedPlugin_);
    current_ = nullptr;
    const WindowState state = isMaximized()   ? WindowState::Maximized
                              : isMinimized() ? WindowState::Minimized
                                              : WindowState::Normal;
    // Pixels are turned into twips, the unit load divides by when it reads them back.
    const QRect frame = geometry();
    GeometrySettings().SaveSettings(splitter_.treeWidth, state,
                                    {double(frame.x() * kTwipsPerPixel), double(frame.y() * kTwipsPerPixel),
                                     double(frame.width() * kTwipsPerPixel), double(frame.height() * kTwipsPerPixel)});
}

// Ends the window like unloadWindow, but calls no Quit and saves nothing. Setting unloaded_ makes
// a later closeEvent pass straight through.
void MainWindow::unloadWithoutAsking() {
    if (unloaded_) return;
    traceEnter("frmMain.Form_Unload()");
    releasePlugins();
    singleInstance_.close();
    unloaded_ = true;
    traceExit("frmMain.Form_Unload()");
}

void MainWindow::releasePlugins() {
    // Cleared before its target goes. Taking controls from the back then releases them in the
    // reverse of the order they were added, which clearing the vector would not promise.
    current_ = nullptr;
    while (!plugins_.empty()) plugins_.pop_back();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    // If unloading throws, cancel stays false and the window closes.
    statement([&] { cancel = unloadWindow(); });
    if (cancel)
        event->ignore();
    else
        event->accept();
}

// --- layout --------------------------------------------------------------------------------

void MainWindow::layoutForm() {
    const auto parts = formLayout(0, central_->width(), central_->height(), splitter_.treeWidth, splitter_.splitterLeft);
    auto place = [](QWidget* widget, const Box& box) {
        widget->setGeometry(int(box.left), int(box.top), int(box.width), int(box.height));
    };
    place(tree_, parts.tree);
    place(pluginArea_, parts.pluginArea);
    place(splitterBar_, parts.splitter);
}

void MainWindow::splitterMouseDown(double screenX) { splitter_.dragX = screenX; }

void MainWindow::splitterMouseMove(double screenX, Qt::MouseButtons buttons, bool captured) {
    // The comparison is exact, so holding a second button along with the left one suspends the
    // drag.
    if (!captured || buttons != Qt::LeftButton) return;
    const double clientLeft = central_->mapToGlobal(QPoint(0, 0)).x();
    // The layout is redone only if splitterStep reports a change, given the pointer, the left edge
    // of the content and its width.
    if (splitterStep(splitter_, screenX, clientLeft, central_->width())) layoutForm();
}

// Asks the plug-in for its size and either stretches it over the area or gives it its own size
// with scroll bars. GetVisibleSize writes width and height through the references, and its result
// tells whether they count.
void MainWindow::ResizePlugin(PluginControl& plugin) {
    double width = 0, height = 0;
    bool declared = false;
    try {
        declared = plugin.call("GetVisibleSize", {byReference(VT_R8, &width), byReference(VT_R8, &height)})
                       .toLong(0) != 0;
    } catch (const views::RuntimeError& error) {
        traceLine("Error " + std::to_string(error.number()) + " caught: " + error.description());
        // A plug-in without the member counts as declaring no size; after any other error the
        // present layout is left alone.
        if (error.number() != views::kErrMemberNotFound) return;
        declared = false;
    }
    const double t = kTwipsPerPixel;
    const auto fit = fitPlugin(declared, width, height, pluginArea_->width() * t, pluginArea_->height() * t,
                               vsb_->width() * t, hsb_->height() * t);
    auto place = [t](QWidget* widget, const Box& box) {
        widget->setGeometry(int(box.left / t), int(box.top / t), int(box.width / t), int(box.height / t));
    };
    if (fit.fills) {
        plugin.move(0, 0, pluginArea_->width(), pluginArea_->height());
    } else if (plugin.widget()) {
        plugin.widget()->resize(int(fit.width / t), int(fit.height / t));
    }
    hsb_->setVisible(fit.hsbVisible);
    vsb_->setVisible(fit.vsbVisible);
    sizeGrip_->setVisible(fit.gripVisible);
    if (!fit.fills) {
        place(hsb_, fit.hsb);
        place(vsb_, fit.vsb);
        // Maxima are in twips like the bar values. If a lower maximum cuts the current value,
        // valueChanged fires and scrollPlugin moves the plug-in along.
        hsb_->setMaximum(fit.hsbMaximum);
        vsb_->setMaximum(fit.vsbMaximum);
        if (fit.gripVisible) place(sizeGrip_, fit.grip);
        // Brings the bars and the grip to the front, so that sibling widgets in the area do not
        // cover them.
        for (QWidget* part : {static_cast<QWidget*>(hsb_), static_cast<QWidget*>(vsb_), sizeGrip_}) part->raise();
    }
}

void MainWindow::scrollPlugin() {
    if (!current_) return;
    // Scrolling moves the plug-in the other way: a value of 10 * kTwipsPerPixel puts its left edge
    // at -10 pixels.
    current_->moveTo(-hsb_->value() / kTwipsPerPixel, -vsb_->value() / kTwipsPerPixel);
}

void MainWindow::VisibleSizeChanged() {
    if (!current_) return;
    // The bars emit valueChanged only on a change, so with both already at their minimum nothing
    // else would move the plug-in to its origin.
    current_->moveTo(0, 0);
    ResizePlugin(*current_);
    hsb_->setValue(hsb_->minimum());
    vsb_->setValue(vsb_->minimum());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    try {
        // Resizes are acted on but not consumed; they go on to the base class.
        if (watched == central_ && event->type() == QEvent::Resize) layoutForm();
        if (watched == pluginArea_ && event->type() == QEvent::Resize && current_) ResizePlugin(*current_);
        if (watched == tree_->viewport()) {
            if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both kinds.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                const auto dragData = dataObject(drag->mimeData());
                const int effect = treeDragOver(dragData.get(), int(drag->buttons()),
                                                views::shiftState(drag->modifiers()), drag->position().toPoint());
                if (effect != views::DropEffectNone) {
                    // If the effect has the move bit set, move is chosen even when other bits are
                    // set too.
                    drag->setDropAction(effect & views::DropEffectMove ? Qt::MoveAction : Qt::CopyAction);
                    drag->accept();
                } else {
                    drag->ignore();
                }
                // Consumed, so that the tree's own drag handling does not override the answer.
                return true;
            }
            if (event->type() == QEvent::Drop) {
                auto* drop = static_cast<QDropEvent*>(event);
                const auto dragData = dataObject(drop->mimeData());
                const int effect =
                    treeDragDrop(dragData.get(), int(drop->buttons()), views::shiftState(drop->modifiers()),
                                 drop->dropAction() == Qt::MoveAction ? views::DropEffectMove : views::DropEffectCopy);
                drop->setDropAction(effect & views::DropEffectMove ? Qt::MoveAction : Qt::CopyAction);
                drop->accept();
                return true;
            }
            if (event->type() == QEvent::DragLeave) dropHighlight_ = nullptr;
        }
    } catch (...) {
        traceError(views::currentError());
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- tree ---------------------------------------------------------------------------------

void MainWindow::SplitNodeKey(const std::string& key, std::string& first, std::string& second) {
    first.clear();
    second.clear();
    if (key.empty()) return;
    const auto nul = key.find('\0');
    first = key.substr(0, nul);
    if (nul == std::string::npos) return;
    const auto next = key.find('\0', nul + 1);
    second = key.substr(nul + 1, next == std::string::npos ? std::string::npos : next - nul - 1);
}

std::string MainWindow::nodeKey(const QTreeWidgetItem* node) {
    if (!node) throw views::RuntimeError(views::kErrObjectNotSet, "Object variable or With block variable not set");
    // The key is kept as a byte array, because its NUL characters must survive the way back to a
    // string.
    return node->data(0, Qt::UserRole).toByteArray().toStdString();
}

// Searches depth first and returns the first match or null. addNode keeps non-empty keys unique,
// so order matters only for an empty key.
QTreeWidgetItem* MainWindow::nodeByKey(const std::string& key) const {
    for (auto* node : allNodes())
        if (nodeKey(node) == key) return node;
    return nullptr;
}

std::vector<QTreeWidgetItem*> MainWindow::allNodes() const {
    std::vector<QTreeWidgetItem*> nodes;
    // A std::function, since the lambda has to call itself by name; parents are listed before
    // their children.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        nodes.push_back(item);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) walk(tree_->topLevelItem(i));
    return nodes;
}

// Adds a node beside or below relative, or at the top level if relative is null. The chosen
// position counts only for nested nodes; top-level ones are placed by their text. The tree owns
// the node afterwards.
QTreeWidgetItem* MainWindow::addNode(QTreeWidgetItem* relative, int relationship, const std::string& key,
                                     const std::string& text) {
    // Checked before the node is created, so nothing has to be cleaned up when it throws.
    if (!key.empty() && nodeByKey(key)) throw views::RuntimeError(kErrKeyNotUnique, "Key is not unique in collection");
    auto* node = new QTreeWidgetItem();
    node->setText(0, QString::fromStdString(text));
    // The size is passed explicitly, because reading up to the first NUL would lose the action
    // word.
    node->setData(0, Qt::UserRole, QByteArray(key.data(), qsizetype(key.size())));
    QTreeWidgetItem* parent = nullptr;
    int position = -1;
    if (relative) {
        if (relationship == static_cast<int>(views::NodeRelationship::Child)) {
            parent = relative;
        } else {
            parent = relative->parent();
            const int at = parent ? parent->indexOfChild(relative) : tree_->indexOfTopLevelItem(relative);
            // With relative at index 2, Next gives 3 and Previous gives 2, which pushes relative
            // down. Anything not listed leaves -1, which appends.
            switch (static_cast<views::NodeRelationship>(relationship)) {
                case views::NodeRelationship::First: position = 0; break;
                case views::NodeRelationship::Next: position = at + 1; break;
                case views::NodeRelationship::Previous: position = at; break;
                default: position = -1; break;
            }
        }
    }
    if (parent) {
        if (position < 0) parent->addChild(node);
        else parent->insertChild(position, node);
        return node;
    }
    // The tree sorts its top-level nodes by their texts.
    int at = 0;
    while (at < tree_->topLevelItemCount() &&
           QString::compare(tree_->topLevelItem(at)->text(0), node->text(0), Qt::CaseInsensitive) <= 0)
        ++at;
    // Equal texts keep their order of arrival, as the loop steps past them. Adding "beta" to
    // "Alpha" and "Gamma" stops at "Gamma" and inserts at 1.
    tree_->insertTopLevelItem(at, node);
    return node;
}

}  // namespace kalmora
