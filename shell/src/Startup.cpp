/*
 * Runs the start as a chain of gates: machine checks, translation, the single-instance lock,
 * loading the plug-ins, and only then showing the window. A failed gate traces its exit and
 * returns null; an exception goes to one handler that reports it and clears up. The Startup object
 * owns splash and window, so the pointer Main returns is good only while that object keeps the
 * window.
 */
#include "Startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDevice>
#include <QScreen>

#include "ShellTrace.h"
#include "platform/msgbox.h"

namespace kalmora {
namespace {

// A touch screen counts as a pointer too; a list with nothing but a keyboard gives false.
bool desktopHasPointer() {
    const auto devices = QInputDevice::devices();
    // A platform that reports no devices at all tells nothing: assume the
    // pointer every desktop has.
    if (devices.isEmpty()) return true;
    for (const auto* device : devices) {
        const auto type = device->type();
        if (type == QInputDevice::DeviceType::Mouse || type == QInputDevice::DeviceType::TouchPad ||
            type == QInputDevice::DeviceType::TouchScreen)
            return true;
    }
    return false;
}

// Without a primary screen the default QSize goes to the resolution check as -1 by -1.
QSize primaryScreenSize() {
    auto* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

const char* reasonKey(NoComponentReason reason) {
    switch (reason) {
        case NoComponentReason::NoneRegistered:
        case NoComponentReason::NoneLoaded: return translationKey("Noinstalledcomponentswerefound");
        case NoComponentReason::NoneInitialised: return translationKey("Componentscouldbeinitialised");
        case NoComponentReason::NoneCorrectlyInstalled: return translationKey("NoComponetsinstalled");
    }
    return translationKey("NoComponetsinstalled");
}

}  // namespace

MainWindow* Startup::Main(const std::string& text, StartupEnvironment environment) {
    traceEnter("Startup.Main()");
    // Only hooks the caller left empty are filled in, so a test can replace the pointer and screen
    // probes and keep the rest.
    if (!environment.mousePresent) environment.mousePresent = desktopHasPointer;
    if (!environment.screenSize) environment.screenSize = primaryScreenSize;
    if (!environment.makeMainWindow)
        environment.makeMainWindow = [](const Translation& t, const CommandLineArguments& c) {
            return std::make_unique<MainWindow>(t, c);
        };
    auto say = [this](const char* key) { return platform::utf16ToUtf8(translation.TranslateKey(key)); };

    const OsVersionInfo os = environment.os();
    const QSize screen = environment.screenSize();
    // The checks stop at the first failure: the pointer probe is not even called when the system
    // check fails.
    if (!CheckOperatingSystem(os) || !CheckMouse(environment.mousePresent()) ||
        !CheckScreenResolution(screen.width(), screen.height())) {
        traceExit("Startup.Main()");
        return nullptr;
    }
    if (!translation.InitializeTranslation()) {
        traceLine("Glossor initialization failed");
        traceExit("Startup.Main()");
        return nullptr;
    }
    try {
        // Taken before the splash exists, so that a start refused here has shown nothing yet.
        SingleInstanceMutex instance = CreateSingleInstanceMutex(os.platformId);
        splash = std::make_unique<Splash>();
        splash->show();
        // The event loop does not run yet, so the splash's pending events are dispatched here;
        // otherwise it could stay blank while load() works.
        QCoreApplication::processEvents();
        traceDetail("Command line: " + text);
        commandLine = CommandLineArguments();
        commandLine.ParseCommandLine(text);
        window = environment.makeMainWindow(translation, commandLine);
        window->keepSingleInstance(std::move(instance));
        window->load();
        if (window->NoPlugins()) {
            MessageBoxA(nullptr, say(reasonKey(window->ReasonForNoComponent())).c_str(), say("pace&link").c_str(),
                        MB_OK | MB_ICONERROR);
            // Nothing is shown, so no plug-in is asked whether it may close.
            window->unloadWithoutAsking();
            window.reset();
            splash.reset();
            traceExit("Startup.Main()");
            return nullptr;
        }
        splash.reset();
        window->show();
        if (const int errors = window->PluginsRegistryErrors(); errors > 0) {
            // One error gives "1 " and the singular text, three give "3 " and the plural one.
            const std::string message = std::to_string(errors) + " " +
                                        say(errors == 1 ? translationKey("componentisnotcorrectlyinstalled")
                                                        : translationKey("componentsarenotcorrectlyinstalled"));
            MessageBoxA(nullptr, message.c_str(), say("pace&link").c_str(), MB_OK | MB_ICONWARNING);
        }
    } catch (...) {
        const auto error = views::currentError();
        traceError(error);
        if (error.number() == kErrPreviousInstance)
            MessageBoxA(nullptr, say("OrvalithAlreadyRunning").c_str(), say("pace&link").c_str(),
                        MB_OK | MB_ICONINFORMATION);
        // A start that failed before the main window was shown leaves no
        // window behind and no lock held, so that the program ends and the
        // next start is not told that Kalmora runs.
        splash.reset();
        // A failure after show(), such as one while the registry errors are counted, keeps the
        // visible window, and Main still returns it.
        if (window && !window->isVisible()) {
            window->unloadWithoutAsking();
            window.reset();
        }
    }
    traceExit("Startup.Main()");
    return window.get();
}

}  // namespace kalmora
