// frmAboutDialog and frmPluginsInformationDialog: the product title and
// installed version, the system information program, and the list of the
// loaded plug-ins with their versions. Each translates its own captions.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "common/GlossorClient.h"

namespace kalmora {

class MainWindow;

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(MainWindow& window);
    QPushButton* cmdSystemInformation = nullptr;
    QPushButton* cmdPlugins = nullptr;
    QPushButton* cmdOK = nullptr;
    QLabel* lblAbout = nullptr;
    QLabel* lblCopyright = nullptr;
    // cmdSystemInformation: starts the program named in the settings, or
    // says it cannot.
    void showSystemInformation();
    void showComponents();

private:
    MainWindow& window_;
    std::unique_ptr<views::GlossorClient> translation_;
};

class PluginsInformationDialog : public QDialog {
public:
    explicit PluginsInformationDialog(MainWindow& window, QWidget* owner);
    QTreeWidget* lvwComponents = nullptr;
    QPushButton* cmdOK = nullptr;

private:
    std::unique_ptr<views::GlossorClient> translation_;
};

// The installed version under "Software\Norvane\borealis", "00.00.000"
// when it cannot be read as a text of at most 20 characters.
std::string installedVersion();

}  // namespace kalmora
