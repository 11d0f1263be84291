// Startup.Main: checks the machine, initialises the translation client,
// keeps Kalmora to one instance, shows the splash, parses the command line,
// loads the main window and shows it, or tells the user why no plug-in can
// be shown.
#pragma once

#include <QSize>
#include <functional>
#include <memory>
#include <string>

#include "CommandLineArguments.h"
#include "Extra.h"
#include "MainWindow.h"
#include "Splash.h"

namespace kalmora {

struct StartupEnvironment {
    std::function<OsVersionInfo()> os = GetOSVersion;
    std::function<bool()> mousePresent;   // default: from the desktop's input devices
    std::function<QSize()> screenSize;    // default: the primary screen
    // Makes the main window (not yet loaded).
    std::function<std::unique_ptr<MainWindow>(const Translation&, const CommandLineArguments&)> makeMainWindow;
};

class Startup {
public:
    // The main window when it is shown: the program then runs until it
    // closes. Null when the program is to end; no window of it is left.
    MainWindow* Main(const std::string& commandLine, StartupEnvironment environment = {});

    // After Main: the objects of the run, for the program and its tests.
    Translation translation;
    CommandLineArguments commandLine;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Splash> splash;
};

}  // namespace kalmora
