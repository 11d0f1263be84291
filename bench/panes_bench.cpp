// The handset pane of the directory page filled from a handset of 10,000
// entries through the real address-book server (the goal is under 100 ms a
// fill, sorted), and one selection change in that list with the preview on.
//
// Everything runs in a sandbox of its own (registry, config and data
// folders) on 127.0.0.0/8 with an injected adapter list; nothing reaches a
// real interface.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "BenchHandset.h"
#include "SharedSetup.h"
#include "handsetsim/HandsetSimulator.h"
#include "control/LongOperationDialog.h"
#include "lists/DLVLogic.h"
#include "lists/DistributorWizard.h"
#include "lists/dlgDirectorySend.h"
#include "lists/dlgTransferStatusEx.h"
#include "lists/UploadProgressDialog.h"
#include "lists/DlgChangeDevice.h"
#include "logic/WLANViewLogic.h"
#include "platform/dpapi.h"
#include "platform/messages.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/modal.h"
#include "platform/qt_glue.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;
using namespace dirvex;
using platform::ComPtr;

// Builds a complete directory page once, with a simulated handset behind it, and then times two
// actions on its right-hand pane. The phone book travels from a text file into the simulator,
// through the address-book server and into the list, and Setup aborts unless all of it arrives.
// Both benchmarks take the same Setup from setupOnce, so they work on one page and one list, and
// main leaves the run to runWithSharedSetup.
constexpr int kEntries = 10000;
constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "739164";

std::string first(int i) { return "annika" + std::to_string(i); }
// Gives the sort mixed case and equal names to deal with: entries 1 and 1995 are both
// "Lindqvist1", while entry 998 is "lindberg1".
std::string last(int i) { return (i % 2 ? "Lindqvist" : "lindberg") + std::to_string(i % 997); }

// The member initialisers run in the order of declaration, before the constructor's body: the
// sandbox comes first, and base has to stay above adapters, which uses it. The constructor then
// builds from the application up to the filled page, each step needing earlier ones.
struct Setup {
    fs::path sandbox = benchsupport::makeSandbox();
    // Derived from the process id so that runs side by side seldom share addresses: process 5000
    // gets "127.20.136.". The second number stays between 1 and 250.
    std::string base = "127." + std::to_string(1 + (getpid() >> 8) % 250) + "." + std::to_string(getpid() % 256) + ".";
    platform::ScopedAdapterList adapters{{{"lo-bench", base + "1", "255.255.255.0", "0.0.0.0", {2, 0, 0, 0, 0, 1}}}};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<platform::ModalCapture> modals;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<IABServer> server;
    std::unique_ptr<pellion::DirectoryView> page;

    Setup() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static and outlast the constructor.
        static int argc = 1;
        static char name[] = "bench_panes";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        platform::installQtGlue();
        // No translation file is installed here; the reports it causes are
        // answered, and the device change runs its own loop.
        modals = std::make_unique<platform::ModalCapture>([](QDialog& dialog) {
            return dynamic_cast<pellion::lists::LongOperationDialog*>(&dialog) ? dialog.exec() : 1;
        });
        benchsupport::setText(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Multicast", "MulticastAddress", base + "250");
        // The pairing and the simulator's configuration below have to carry the same MAC address
        // and PIN.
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
            // The enclosing block closes the stream, and so flushes it, before the simulator is
            // created with the path.
            std::ofstream out(config.phoneBook, std::ios::binary);
            out << "Index";
            for (const auto& column : config.columns) out << "\t" << column;
            out << "\n";
            // The fields follow the order of config.columns, so a change to the columns has to be
            // made here as well. The last field is 1 for every third entry and 0 otherwise.
            for (int i = 1; i <= kEntries; ++i)
                out << i << "\t" << first(i) << "\t" << last(i) << "\t+4989" << i << "\t0\t\t0\t\t0\t0\t" << (i % 3 == 0)
                    << "\n";
        }
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        // CoCreateInstance finds the server through its registration, so the registering process
        // has to end with code 0 before the object is requested.
        if (platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})) != 0)
            std::abort();
        CoInitialize(nullptr);
        if (CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()) != S_OK)
            std::abort();

        const auto dialogs = pellion::pluginDialogPresenter(pellion::lists::transferStatusForm());
        page = std::make_unique<pellion::DirectoryView>(pellion::DirectoryPageParts{
            pellion::lists::directoryPaneLogic(
                {pellion::lists::deviceChangeDialog(), pellion::lists::uploadTransferDialog(), dialogs}),
            pellion::deviceListsLoadingDialog(),
            pellion::lists::distributorWizard(pellion::lists::directorySend(dialogs), dialogs)});
        page->resize(1000, 700);
        page->load();
        page->mLogic->setregfoldernameforplugin("Pellion");
        // Switched on for the selection benchmark, whose time is meant to include the preview.
        page->mLogic->mblnPreviewEnabled = true;
        auto handsets = std::make_shared<pellion::WLANViewLogic>(server);
        handsets->setlocalisationprovider(page->mLogic->molocalisationprovider);
        handsets->addDeviceType(u"DeviceWLAN");
        pane().SetViewLogic(handsets);
        pane().InitColumns(pellion::PaneSide::Right);
        pane().FillDirListView(pellion::PaneSide::Right);
        // Stops before anything is timed if the first fill is incomplete; the benchmarks rely on a
        // full list, and every timed fill is thus a refill.
        if (list().topLevelItemCount() != kEntries) {
            std::fprintf(stderr, "bench_panes: the pane shows %d entries\n", list().topLevelItemCount());
            std::abort();
        }
    }
    // Takes things down in the reverse order: the page before the server, the server pointer
    // before CoUninitialize, and the QApplication after the widgets that need it. The sandbox goes
    // last, once nothing uses its files.
    ~Setup() {
        page.reset();
        server.reset();
        CoUninitialize();
        handset.reset();
        modals.reset();
        application.reset();
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
    }
    pellion::lists::DLVLogic& pane() { return *dynamic_cast<pellion::lists::DLVLogic*>(page->DLVRight->getdlvl()); }
    QTreeWidget& list() { return *page->DLVRight->lvListView; }
};

void BM_FillPaneWithTenThousandEntries(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    for (auto _ : state) s.pane().FillProviderContents(0);
    // The exact count also catches a fill that would add its rows to those of the pass before.
    if (s.list().topLevelItemCount() != kEntries) state.SkipWithError("the list is not complete");
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_FillPaneWithTenThousandEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The user moves from one row to the next: the preview follows.
void BM_SelectionChangeInTenThousandRows(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    int row = 0;
    for (auto _ : state) {
        // Walks rows 10, 20 and so on to 9990, then 0 again. Two passes in a row never pick the
        // same row, so each call is a real change of selection.
        row = (row + 1) % 1000;
        s.list().setCurrentItem(s.list().topLevelItem(row * 10));
    }
}
BENCHMARK(BM_SelectionChangeInTenThousandRows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithSharedSetup<Setup>(argc, argv); }
