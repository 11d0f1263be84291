// The dialog that shows to which distribution lists the selected entries
// belong, loaded for 10,000 selected entries of the address book among 50
// lists, through the real address-book server: the lists are collected from
// every entry and each selected entry's membership is counted. The goal is
// under 100 ms a load.
//
// Everything runs in a sandbox of its own (registry, config and data
// folders); nothing is written to the user's stores.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchHandset.h"
#include "SharedSetup.h"
#include "lists/dlgContactAttributes.h"
#include "logic/LocalisationProvider.h"
#include "platform/modal.h"
#include "platform/process.h"
#include "platform/qt_glue.h"

namespace {

namespace fs = std::filesystem;
using namespace dirvex;
using platform::Bstr;
using platform::ComPtr;

// Times repeated loads of the membership dialog against one prepared address book and then checks
// what the dialog holds. The setup starts an offscreen Qt application, registers and creates the
// server, opens the first provider it finds, adds the entries and collects their ids. The
// benchmark hands those ids to the dialog on each pass, so filling the book stays outside the
// timed loop. The COM pointers in the setup have to be released before COM is closed, and the
// setup's destructor keeps that order.
constexpr int kEntries = 10000;
// Divides kEntries evenly and shares no factor with the 7 in the constructor's fill loop, so each
// list gets 200 entries from either of the two names.
constexpr int kLists = 50;

template <class Command>
ABCommandResult run(const ComPtr<Command>& command) {
    // Preset, so that the caller gets a defined value even if Start fails without writing a
    // result.
    ABCommandResult result = CommandReady;
    command->Start(-1, &result);
    return result;
}

// Gives an empty pointer if there is no provider collection or the search finds nothing. The
// search has to run before getIdents, which reads what it found.
ComPtr<IABProvider> firstProvider(IABServer* server, const char* type) {
    ComPtr<IABProviders> providers;
    server->get_Providers(Bstr(type).get(), providers.put());
    if (!providers) return {};
    ComPtr<IABLookForProviders> look;
    providers->LookForProviders(look.put());
    run(look);
    SAFEARRAY* ids = nullptr;
    providers->getIdents(&ids);
    LONG index = 0, id = 0;
    // With no provider found, index 0 is out of bounds and the read fails; the status is kept
    // because the array is destroyed before it is tested.
    const HRESULT found = SafeArrayGetElement(ids, &index, &id);
    SafeArrayDestroy(ids);
    ComPtr<IABProvider> provider;
    if (SUCCEEDED(found)) providers->get_Item(id, provider.put());
    return provider;
}

std::string listName(int i) { return "List " + std::to_string(i % kLists); }

struct Setup {
    // Declared first because members are initialised in this order: the sandbox variables are set
    // before the other members and the constructor body run.
    fs::path sandbox = benchsupport::makeSandbox();
    std::unique_ptr<QApplication> application;
    std::unique_ptr<platform::ModalCapture> modals;
    ComPtr<IABServer> server;
    ComPtr<IABProvider> store;
    std::vector<LONG> ids;
    std::shared_ptr<pellion::LocalisationProvider> localisation = std::make_shared<pellion::LocalisationProvider>();

    Setup() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are static.
        static int argc = 1;
        static char name[] = "bench_assignment";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        platform::installQtGlue();
        // Answers each captured dialog with 1 without running it, so that no dialog waits for a
        // user.
        modals = std::make_unique<platform::ModalCapture>([](QDialog&) { return 1; });
        // Registration must be finished before CoCreateInstance can find the class, hence the wait
        // for the tool's exit code.
        if (platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})) != 0)
            std::abort();
        CoInitialize(nullptr);
        if (CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()) != S_OK)
            std::abort();
        store = firstProvider(server.get(), "DeviceWAB");
        if (!store) {
            std::fprintf(stderr, "bench_assignment: the address book was not found\n");
            std::abort();
        }
        ComPtr<IABOpen> open;
        store->Open(open.put());
        run(open);
        ComPtr<IABEntries> entries;
        store->get_Entries(entries.put());
        // Two lists an entry, every list held by 400 entries.
        for (int i = 0; i < kEntries; ++i) {
            ComPtr<IABEntry> fresh, stored;
            entries->Create(fresh.put());
            fresh->put_Property(Bstr("First Name").get(), Bstr("Annika" + std::to_string(i)).get());
            fresh->put_Property(Bstr("Last Name").get(), Bstr("Lindqvist" + std::to_string(i % 97)).get());
            // The two names never coincide: they would have to differ by a multiple of 50, but 6i
            // + 3 is odd. Entry 1 gets List 1 and List 10.
            fresh->put_Property(Bstr("Distributors").get(), Bstr(listName(i) + "," + listName(i * 7 + 3)).get());
            fresh->Add(stored.put());
        }
        SAFEARRAY* array = nullptr;
        entries->getIdents(&array);
        // With these defaults the loop reads nothing if the bounds cannot be had, and the count
        // check below aborts.
        LONG low = 0, high = -1;
        SafeArrayGetLBound(array, 1, &low);
        SafeArrayGetUBound(array, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            LONG id = 0;
            SafeArrayGetElement(array, &i, &id);
            ids.push_back(id);
        }
        SafeArrayDestroy(array);
        if (ids.size() != static_cast<std::size_t>(kEntries)) std::abort();
    }
    ~Setup() {
        // The pointers are released by hand because members would be destroyed after this body,
        // too late for CoUninitialize.
        store.reset();
        server.reset();
        CoUninitialize();
        modals.reset();
        application.reset();
        // Takes the error of a failed removal, which would otherwise be thrown out of a
        // destructor.
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
    }
};

void BM_AssignmentDialogLoad(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    pellion::lists::dlgContactAttributes dialog;
    // One dialog takes all the loads, so the count of 50 below also shows that a load replaces the
    // previous lists instead of adding to them.
    for (auto _ : state) dialog.load(s.store.get(), s.ids, u"DeviceWAB", s.localisation);
    if (dialog.lvDistributors->topLevelItemCount() != kLists) state.SkipWithError("the lists are not complete");
    // Each list is held by 400 of the 10,000 selected entries, neither none nor all, so Partly is
    // the one right state.
    for (auto initial : dialog.mInitStates)
        if (initial != pellion::lists::Membership::Partly) state.SkipWithError("a list is not held partly");
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AssignmentDialogLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithSharedSetup<Setup>(argc, argv); }
