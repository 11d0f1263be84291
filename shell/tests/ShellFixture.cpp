/*
 * Gives the shell under test the surroundings it needs: a QApplication, a registered test plug-in,
 * translation files and registry keys. The application and the plug-in's registration are made
 * once per process, while captures, windows and plug-in keys belong to one test. After SetUp() a
 * test adds its plug-ins and their behaviour, then calls start() for the full Startup.Main() or
 * loadWindow() for the main window alone. TearDown() undoes this in order: windows, captures, then
 * keys.
 */
#include "ShellFixture.h"

#include <dlfcn.h>

#include <sstream>

#include "ToolbarIcons.h"
#include "platform/com.h"
#include "platform/qt_glue.h"
#include "platform/registry.h"
#include "common/errlib.h"

namespace kalmoratest {
namespace {

// A failed ASSERT leaves only this helper; the failure is recorded, but the caller carries on.
void writeValue(HKEY hive, const std::string& path, const std::string& name, DWORD type, const void* data,
                DWORD size) {
    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr), 0);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), 0);
}

void writeText(HKEY hive, const std::string& path, const std::string& name, const std::string& text) {
    writeValue(hive, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

}  // namespace

QApplication& application() {
    // QApplication keeps references to argc and argv, so they must live as long as it does. The
    // object itself is never deleted and serves all tests of the process.
    static int argc = 1;
    static char name[] = "kalmora_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        platform::installQtGlue();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        views::setApplicationTitle("Kalmora");
        kalmora::useIconTheme();
        return created;
    }();
    return *app;
}

void registerTestPlugin() {
    // Runs once, and a failure is remembered as well: later calls fail the assertion without
    // another try. The library stays loaded.
    static const bool registered = [] {
        void* library = ::dlopen(KALMORA_TEST_PLUGIN, RTLD_NOW);
        if (!library) return false;
        auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
        return registerServer && SUCCEEDED(registerServer());
    }();
    ASSERT_TRUE(registered) << ::dlerror();
}

// An empty name or help file leaves its value out, but the key itself is still made, so a test can
// set up an incomplete entry. A negative helpContext writes nothing, while 0 is stored as 0.
void addPlugin(const std::string& progId, const std::string& controlName, const std::string& helpFile,
               long helpContext) {
    const std::string path = "Software\\Norvane\\Kalmora\\Plugins\\" + progId;
    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr),
              0);
    if (!controlName.empty()) writeText(HKEY_LOCAL_MACHINE, path, "ControlName", controlName);
    if (!helpFile.empty()) writeText(HKEY_LOCAL_MACHINE, path, "HelpFile", helpFile);
    if (helpContext >= 0) {
        const DWORD value = static_cast<DWORD>(helpContext);
        writeValue(HKEY_LOCAL_MACHINE, path, "HelpContextID", REG_DWORD, &value, sizeof value);
    }
}

void removePlugins() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Kalmora\\Plugins"); }

void setBehaviour(const std::string& controlName, const std::string& value, long number) {
    // Negative numbers wrap: -1 is stored as 4294967295.
    const DWORD data = static_cast<DWORD>(number);
    writeValue(HKEY_CURRENT_USER, "Software\\Norvane\\KalmoraTest\\" + controlName, value, REG_DWORD, &data,
               sizeof data);
}

void setBehaviour(const std::string& controlName, const std::string& value, const std::string& text) {
    writeText(HKEY_CURRENT_USER, "Software\\Norvane\\KalmoraTest\\" + controlName, value, text);
}

void installTranslations() {
    writeText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", "TranslationFilesPath", KALMORA_RESOURCES);
    writeText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", "kalmora.utx", "kalmora.utx");
    ::setenv("LANG", "en_US.UTF-8", 1);
}

// Needs installTranslations() to have run. It loads a fresh Translation, so it does not depend on
// a started shell.
std::string translated(const std::string& key) {
    kalmora::Translation translation;
    translation.InitializeTranslation();
    return platform::utf16ToUtf8(translation.TranslateKey(key));
}

std::vector<std::string> journal(const platform::DebugCapture& debug, const std::string& prefix) {
    std::vector<std::string> lines;
    std::stringstream text(debug.text());
    for (std::string line; std::getline(text, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

void ShellTest::SetUp() {
    application();
    registerTestPlugin();
    installTranslations();
    // The captures start last, so the output of the steps above does not appear in a test's
    // journal().
    debug_ = std::make_unique<platform::DebugCapture>();
    modals_ = std::make_unique<platform::ModalCapture>();
}

void ShellTest::TearDown() {
    // Unloading without asking means that no plug-in can refuse the close. It happens while the
    // captures still exist, so that dialogs and trace lines of the unloading are caught.
    if (window_) window_->unloadWithoutAsking();
    window_.reset();
    if (startup_ && startup_->window) startup_->window->unloadWithoutAsking();
    startup_.reset();
    modals_.reset();
    debug_.reset();
    removePlugins();
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\KalmoraTest");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Kalmora");
    // The installed version a test may have set (the next one may expect none).
    platform::UniqueKey borealis;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\borealis", 0, KEY_ALL_ACCESS, borealis.out()) ==
        ERROR_SUCCESS)
        RegDeleteValueA(borealis, "Version");
}

kalmora::MainWindow* ShellTest::start(const std::string& commandLine) {
    startup_ = std::make_unique<kalmora::Startup>();
    kalmora::StartupEnvironment environment;
    // Fixed answers for pointer and screen keep those two checks independent of the test machine;
    // the system version is still the real one. The returned window belongs to startup_.
    environment.mousePresent = [] { return true; };
    environment.screenSize = [] { return QSize(1280, 1024); };
    return startup_->Main(commandLine, environment);
}

// Goes round Startup.Main(): no machine checks, lock or splash, and the window is loaded but not
// shown. An exception from load() reaches the test itself.
kalmora::MainWindow& ShellTest::loadWindow(const std::string& commandLine) {
    translation_.InitializeTranslation();
    commandLine_ = kalmora::CommandLineArguments();
    commandLine_.ParseCommandLine(commandLine);
    window_ = std::make_unique<kalmora::MainWindow>(translation_, commandLine_);
    window_->load();
    return *window_;
}

}  // namespace kalmoratest
