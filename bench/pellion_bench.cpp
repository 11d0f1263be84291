// A window that never freezes: while the plug-in opens a WLAN handset and
// downloads its 5,000 entries synchronously from the handset simulator, a
// 10 ms timer of the window's event loop measures the longest time the loop
// goes without running. The goal is under 50 ms (counter max_gap_ms).
//
// Everything runs in a sandbox of its own (registry, config and data
// folders) on 127.0.0.0/8 with an injected adapter list; nothing reaches a
// real interface.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchHandset.h"
#include "SharedSetup.h"
#include "handsetsim/HandsetSimulator.h"
#include "logic/LocalisationProvider.h"
#include "logic/WLANViewLogic.h"
#include "platform/automation.h"
#include "platform/dpapi.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/qt_glue.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;
using namespace dirvex;
using platform::ComPtr;

constexpr int kEntries = 5000;
constexpr const char* kMac = "00:01:3E:00:00:05";
constexpr const char* kPin = "582047";

// The pane as the view logic calls it back, late-bound, when the handsets
// are listed.
class Pane final : public platform::DispatchObject<IDispatch> {
public:
    Pane() {
        for (const char16_t* name : {u"LoadProvidersFinished", u"LoadProvidersCanceled"})
            members_.add(name, static_cast<DISPID>(++count_), [](WORD, const std::vector<VARIANT*>&, VARIANT*) {
                return S_OK;
            });
    }
private:
    int count_ = 0;
};

struct Setup {
    fs::path sandbox = [] {
        fs::path folder = benchsupport::makeSandbox();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return folder;
    }();
    std::string base = "127." + std::to_string(1 + (getpid() >> 8) % 250) + "." + std::to_string(getpid() % 256) + ".";
    platform::ScopedAdapterList adapters{{{"lo-bench", base + "1", "255.255.255.0", "0.0.0.0", {2, 0, 0, 0, 0, 1}}}};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<IABServer> server;

    Setup() {
        static int argc = 1;
        static char name[] = "bench_pellion";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        platform::installQtGlue();
        benchsupport::setText(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Multicast", "MulticastAddress", base + "250");
        benchsupport::pairHandset(kMac, kPin);
        handsetsim::HandsetConfig config;
        config.mac = kMac;
        config.ip = base + "2";
        config.bindAddresses = {config.ip, base + "255", base + "250"};
        config.passwordActive = true;
        config.pin = kPin;
        config.capacity = 0xFFFF;
        config.phoneBook = sandbox / "phonebook.txt";
        {
            std::ofstream out(config.phoneBook, std::ios::binary);
            out << "Index";
            for (const auto& column : config.columns) out << "\t" << column;
            out << "\n";
            for (int i = 1; i <= kEntries; ++i)
                out << i << "\tGreta" << i << "\tHolm" << (i % 13) << "\t+4940" << i << "\t0\t\t0\t\t0\t0\t0\n";
        }
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        if (platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})) != 0)
            std::abort();
        CoInitialize(nullptr);
        if (CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()) != S_OK)
            std::abort();
    }
    ~Setup() {
        server.reset();
        CoUninitialize();
        handset.reset();
        application.reset();
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
    }
};

// One visit of the handset, inside the running event loop as a click of the
// page would run it: list the handsets, open the first, download it, close it.
void BM_WindowWhileAHandsetOpensAndDownloads(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    double worstGap = 0;
    for (auto _ : state) {
        auto logic = std::make_shared<pellion::WLANViewLogic>(s.server);
        logic->setlocalisationprovider(std::make_shared<pellion::LocalisationProvider>());
        logic->addDeviceType(u"DeviceWLAN");
        logic->SetDirectoryListView(ComPtr<IDispatch>(platform::makeObject<Pane>().get()));
        logic->PreLoadProviders();

        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 10.0);
            sinceTick.restart();
        });
        bool ok = false;
        QTimer::singleShot(0, [&] {
            sinceTick.start();
            tick.start();
            logic->LoadProviders();
            const auto providers = logic->GetProviders();
            if (providers && providers->count() > 0) {
                logic->setCurrentDevByIndex(0);
                ok = logic->OpenConnection(0) == CommandFinished && logic->Download(0) == CommandFinished;
                logic->CloseCurrentConnection();
            }
            tick.stop();
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        if (!ok) state.SkipWithError("the handset was not opened and downloaded");
        worstGap = std::max(worstGap, gap);
    }
    state.counters["max_gap_ms"] = worstGap;
    state.counters["entries"] = kEntries;
}
BENCHMARK(BM_WindowWhileAHandsetOpensAndDownloads)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithSharedSetup<Setup>(argc, argv); }
