/*
 * Builds the two About windows in code and fills them as they are constructed. Captions go through
 * translate(), so each constructor makes its translation client before its first caption. The
 * version and the system information path come from the registry, the component rows from the main
 * window's plug-ins. Two buttons of the first dialog lead on: showSystemInformation() starts
 * another program, and showComponents() opens the second dialog over the first.
 */
#include "AboutDialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Extra.h"
#include "MainWindow.h"
#include "ShellTrace.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "common/VBGoodies.h"

namespace kalmora {
namespace {

// A missing client or a translation that throws gives the untranslated form, so the dialogs open
// without translation settings too: "OK" then reads "?OK".
QString translate(const std::unique_ptr<views::GlossorClient>& client, const std::string& key) {
    try {
        if (client) return QString::fromStdU16String(client->Translate(key));
    } catch (...) {
    }
    return QString::fromStdU16String(views::untranslated(key));
}

// A key that cannot be opened leaves the path empty, which showSystemInformation() answers with
// its message.
std::string systemInformationPath() {
    platform::UniqueKey key;
    std::string path;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shared Tools\\MSInfo", 0, KEY_READ, key.out()) ==
        ERROR_SUCCESS)
        views::RegQueryString(key, "Path", 260, path);
    return path;
}

// The member is fetched from the plug-in by name and may be absent or throw. The fallback then
// takes its place, so one failing plug-in does not keep the list from opening.
std::string pluginText(PluginControl& plugin, const char* member, const std::string& fallback) {
    try {
        return platform::utf16ToUtf8(plugin.get(member).toText());
    } catch (...) {
        return fallback;
    }
}

}  // namespace

std::string installedVersion() {
    platform::UniqueKey key;
    std::string version;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\borealis", 0, KEY_READ, key.out()) != ERROR_SUCCESS ||
        !views::RegQueryString(key, "Version", 20, version))
        return "00.00.000";
    return version;
}

AboutDialog::AboutDialog(MainWindow& window) : QDialog(&window), window_(window) {
    setObjectName("frmAboutDialog");
    translation_ = makeTranslationClient();
    // The widgets have this dialog as their parent and Qt deletes them with it; the pointers in
    // the class do not own them.
    lblAbout = new QLabel(this);
    lblAbout->setObjectName("lblAbout");
    lblCopyright = new QLabel("Copyright \u00A9 Norvane. All rights reserved.", this);
    lblCopyright->setObjectName("lblCopyright");
    cmdSystemInformation = new QPushButton(translate(translation_, "SystemInfo..."), this);
    cmdPlugins = new QPushButton(translate(translation_, "ComponentsInfo..."), this);
    cmdOK = new QPushButton(translate(translation_, "OK"), this);
    cmdOK->setDefault(true);
    setWindowTitle(translate(translation_, "About"));
    const std::string version = installedVersion();
    OutputDebugStringA(("    Version:" + version + "\n").c_str());
    lblAbout->setText(translate(translation_, "pace&link") + " " + QString::fromStdString(version));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSystemInformation);
    buttons->addWidget(cmdPlugins);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblAbout);
    layout->addWidget(lblCopyright);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSystemInformation, &QPushButton::clicked, this, [this] {
        views::guarded({"frmAbout", "cmdSysInfo_Click"}, [this] { showSystemInformation(); }, traced);
    });
    connect(cmdPlugins, &QPushButton::clicked, this, [this] {
        views::guarded({"frmAbout", "cmdPlugins_Click"}, [this] { showComponents(); }, traced);
    });
}

void AboutDialog::showSystemInformation() {
    const std::string path = systemInformationPath();
    OutputDebugStringA(("    System Information path:" + path + "\n").c_str());
    // The folder and the program's name: both must be there.
    const auto slash = path.find_last_of('/');
    bool started = false;
    // "/usr/bin/info" has its last slash at 8 and is started with "info" as the argument. "info"
    // (no slash), "/info" (slash at 0) and "/usr/bin/" (nothing after the slash) are not started
    // and end in the message below.
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size())
        started = platform::startProcess(path, {path.substr(slash + 1)}) > 0;
    if (!started)
        MessageBoxA(nullptr, "System information can't be displayed.", "frmAboutDialog.cmdSystemInformation.Click()",
                    MB_OK | MB_ICONWARNING);
}

void AboutDialog::showComponents() {
    // Made anew for each call, so the list shows the plug-ins loaded at that moment.
    PluginsInformationDialog components(window_, this);
    platform::execModal(components);
}

PluginsInformationDialog::PluginsInformationDialog(MainWindow& window, QWidget* owner) : QDialog(owner) {
    setObjectName("frmPluginsInformationDialog");
    translation_ = makeTranslationClient();
    lvwComponents = new QTreeWidget(this);
    lvwComponents->setObjectName("lvwComponents");
    lvwComponents->setRootIsDecorated(false);
    lvwComponents->setHeaderLabels({translate(translation_, "Component"), translate(translation_, "Version")});
    setWindowTitle(translate(translation_, "Components"));
    cmdOK = new QPushButton(translate(translation_, "OK"), this);
    // The texts are copied into rows that the tree owns, and the main window is not kept. A
    // plug-in that cannot give its DisplayName is listed under name(); one that cannot give its
    // Version gets an empty cell.
    for (const auto& plugin : window.Plugins()) {
        auto* row = new QTreeWidgetItem(lvwComponents);
        row->setText(0, QString::fromStdString(pluginText(*plugin, "DisplayName", plugin->name())));
        row->setText(1, QString::fromStdString(pluginText(*plugin, "Version", "")));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvwComponents);
    layout->addWidget(cmdOK, 0, Qt::AlignRight);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kalmora
