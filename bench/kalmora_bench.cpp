// Kalmora's start: Startup.Main with one registered plug-in, from its call
// to the main window shown and painted, and the resident memory then (the
// goal: under 1 s and under 100 MB). Runs offscreen in a registry of its own.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Startup.h"
#include "ToolbarIcons.h"
#include "platform/com.h"
#include "platform/qt_glue.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

// Times Startup.Main over five passes in one process and reports the largest resident memory seen.
// Control starts in main: prepare points the environment at a fresh temporary folder, registers
// the test plug-in and writes the registry values, and only then are the QApplication, the Qt glue
// and COM set up, on which the timed function relies. The folder's path passes through workDir
// from prepare to the cleanup at the end of main.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The stored size counts the terminating zero, which REG_SZ data has to include: "Directory" is
// written as 10 bytes.
void writeText(HKEY hive, const char* path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    RegCreateKeyExA(hive, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
}

fs::path& workDir() {
    static fs::path dir;
    return dir;
}

// A registry, lock folder and display of the benchmark's own, set before
// anything reads them.
void prepare() {
    std::string pattern = (fs::temp_directory_path() / "kalmora-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern names the real folder only after this call.
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path dir(pattern);
    workDir() = dir;
    fs::create_directories(dir / "registry");
    ::setenv("NORVANE_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    ::setenv("NORVANE_GLOBAL_LOCK_DIR", (dir / "locks").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
    ::setenv("NORVANE_UNANSWERED_MODAL", "answer", 1);
    // Qt reads this variable while the QApplication is constructed, so it has to be set before
    // that. A DISPLAY that is already set leaves the choice of platform to Qt.
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    void* plugin = ::dlopen(KALMORA_TEST_PLUGIN, RTLD_NOW);
    auto registerServer = plugin ? reinterpret_cast<HRESULT (*)()>(::dlsym(plugin, "DllRegisterServer")) : nullptr;
    if (!registerServer || FAILED(registerServer())) std::abort();
    writeText(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Kalmora\\Plugins\\KalmoraTest.Alpha", "ControlName", "Directory");
    writeText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", "TranslationFilesPath", KALMORA_RESOURCES);
    writeText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", "kalmora.utx", "kalmora.utx");
}

void StartToShownMainWindow(benchmark::State& state) {
    long resident = 0;
    for (auto _ : state) {
        kalmora::Startup startup;
        auto* window = startup.Main("");
        if (!window) {
            state.SkipWithError("the main window was not shown");
            return;
        }
        window->repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Read while the window is still open, and with the timer stopped so that parsing the
        // status file costs no measured time.
        resident = std::max(resident, residentKilobytes());
        window->close();
        // The window is released in the paused part, and the events this leaves are handled before
        // the next pass. Whatever the destructor of startup still does is timed.
        startup.window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["resident_MB"] = double(resident) / 1024;
}
BENCHMARK(StartToShownMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    prepare();
    const auto begin = std::chrono::steady_clock::now();
    QApplication application(argc, argv);
    platform::installQtGlue();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    kalmora::useIconTheme();
    // Taken once per process, so it is reported as context beside the results and is not part of
    // any pass.
    const double applicationMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("application_start_ms", std::to_string(applicationMs));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    std::error_code ignored;
    fs::remove_all(workDir(), ignored);
    return 0;
}
