// Kalmora, the plug-in host program.
#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "Startup.h"
#include "ToolbarIcons.h"
#include "platform/com.h"
#include "platform/debug.h"
#include "platform/qt_glue.h"
#include "common/errlib.h"

#if defined(__SANITIZE_ADDRESS__)
// What the desktop's own libraries keep until the process ends is no leak
// of ours (fontconfig's caches, made when Qt first lays out text).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
#if defined(__SANITIZE_THREAD__)
// Qt's own locks are futexes that the runtime does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}
#endif

namespace {

// For the tests and the documentation: once the main window has been shown
// a moment, a picture of it is saved and the window closes as the user
// would close it.
void saveScreenshotAndClose(QWidget& window, const QString& path) {
    QTimer::singleShot(700, &window, [&window, path] {
        const bool exposed = window.windowHandle() && window.windowHandle()->isExposed();
        OutputDebugStringA(exposed ? "Kalmora: the main window is exposed\n" : "Kalmora: the main window is not exposed\n");
        if (!window.grab().save(path)) OutputDebugStringA("Kalmora: the picture could not be saved\n");
        window.close();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::installQtGlue();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    views::setApplicationTitle("Kalmora");
    kalmora::useIconTheme();

    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    int result = 0;
    {
        kalmora::Startup startup;
        // Qt's loop runs only for a shown main window; the program ends when
        // it closes.
        if (auto* window = startup.Main(commandLine)) {
            if (const char* picture = std::getenv("NORVANE_SCREENSHOT")) saveScreenshotAndClose(*window, picture);
            result = application.exec();
        }
        startup.window.reset();
    }
    CoUninitialize();
    return result;
}
