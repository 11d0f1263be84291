// CopyEntriesTo of 1,000 PC entries (the temporary store) into a handset
// provider that holds 1,000 entries of the same people, in reverse order,
// through the real address-book server: every source entry is found in the
// handset and updated. The goal is under 200 ms per copy. Beside it, one
// search of the kind the distributor dialog makes, through all 1,000 entries.
//
// Everything runs in a sandbox of its own (registry, config and data
// folders) on 127.0.0.0/8 with an injected adapter list; nothing reaches a
// real interface.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "BenchHandset.h"
#include "SharedSetup.h"
#include "handsetsim/HandsetSimulator.h"
#include "logic/LocalisationProvider.h"
#include "logic/WLANViewLogic.h"
#include "platform/dpapi.h"
#include "platform/messages.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;
using namespace dirvex;
using platform::Bstr;
using platform::ComPtr;

constexpr int kEntries = 1000;
// The pairing and the simulator's configuration both take this address and PIN from here, so the
// two sides agree.
constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "739164";

// First names are unique while last names repeat every seven people: 1 and 8 are both Lindqvist1,
// but Annika1 and Annika8. A match on the last name alone would therefore hit over 140 entries.
std::string first(int i) { return "Annika" + std::to_string(i); }
std::string last(int i) { return "Lindqvist" + std::to_string(i % 7); }

template <class Command>
ABCommandResult run(const ComPtr<Command>& command) {
    // If Start fails without setting a result, CommandReady comes back, which the callers that
    // compare with CommandFinished take as a failure.
    ABCommandResult result = CommandReady;
    command->Start(-1, &result);
    return result;
}

ComPtr<IABProvider> firstProvider(IABServer* server, const char* type) {
    ComPtr<IABProviders> providers;
    server->get_Providers(Bstr(type).get(), providers.put());
    ComPtr<IABLookForProviders> look;
    providers->LookForProviders(look.put());
    run(look);
    SAFEARRAY* ids = nullptr;
    providers->getIdents(&ids);
    // On an empty list SafeArrayGetElement fails and the id stays 0.
    LONG index = 0, id = 0;
    SafeArrayGetElement(ids, &index, &id);
    SafeArrayDestroy(ids);
    ComPtr<IABProvider> provider;
    providers->get_Item(id, provider.put());
    // The search leaves the refresh of a device to its driver thread.
    ABProviderStates state = ProviderSearching;
    // Ends after 5,000 sleeps of 1 ms at the latest, and at once without a provider or when its
    // state cannot be read. After a time-out the provider is returned still searching.
    for (int i = 0; i < 5000 && provider && provider->get_State(&state) == S_OK && state == ProviderSearching; ++i)
        Sleep(1);
    return provider;
}

std::vector<LONG> identsOf(IABProvider* provider) {
    ComPtr<IABEntries> entries;
    provider->get_Entries(entries.put());
    SAFEARRAY* array = nullptr;
    entries->getIdents(&array);
    std::vector<LONG> ids;
    // These bounds describe an empty range, so if the array's own cannot be read the loop does not
    // run and the list is empty.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        LONG id = 0;
        SafeArrayGetElement(array, &i, &id);
        ids.push_back(id);
    }
    SafeArrayDestroy(array);
    return ids;
}

// The server with the opened, downloaded handset and the filled store.
struct Setup {
    fs::path sandbox = benchsupport::makeSandbox();
    // Taken from the process id so that benchmarks running side by side rarely share a subnet:
    // process 12345 gets 49 as its second octet (12345 >> 8 is 48, plus 1) and 57 as its third. It
    // must be declared before the adapter list, which uses it.
    std::string base = "127." + std::to_string(1 + (getpid() >> 8) % 250) + "." + std::to_string(getpid() % 256) + ".";
    platform::ScopedAdapterList adapters{{{"lo-bench", base + "1", "255.255.255.0", "0.0.0.0", {2, 0, 0, 0, 0, 1}}}};
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<IABServer> server;
    ComPtr<IABProvider> store, target;
    pellion::EntryIdCollection sourceIds;
    std::shared_ptr<pellion::WLANViewLogic> logic;

    Setup() {
        // Written before the server exists; the address is one of those the simulator binds below,
        // so multicasts to it reach the handset.
        benchsupport::setText(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Multicast", "MulticastAddress", base + "250");
        benchsupport::pairHandset(kMac, kPin);
        handsetsim::HandsetConfig config;
        config.mac = kMac;
        config.ip = base + "2";
        config.bindAddresses = {config.ip, base + "255", base + "250"};
        config.passwordActive = true;
        config.pin = kPin;
        // Far more than the 1,000 entries, so a copy that wrongly adds entries has room to do so
        // and shows up in the count after the loop.
        config.capacity = 0xFFFF;
        config.phoneBook = sandbox / "phonebook.txt";
        {
            // The enclosing block closes the stream, so the whole phone book is on file before the
            // simulator is given its path.
            std::ofstream out(config.phoneBook, std::ios::binary);
            out << "Index";
            for (const auto& column : config.columns) out << "\t" << column;
            out << "\n";
            for (int i = 1; i <= kEntries; ++i)
                out << i << "\t" << first(i) << "\t" << last(i) << "\t+4989" << i << "\t0\t\t0\t\t0\t0\t1\n";
        }
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        // The class must be registered before CoCreateInstance can find it, hence the wait for the
        // tool to end.
        if (platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})) != 0)
            std::abort();
        CoInitialize(nullptr);
        if (CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()) != S_OK)
            std::abort();

        target = firstProvider(server.get(), "DeviceWLAN");
        if (!target) {
            std::fprintf(stderr, "bench_views: the simulated handset was not found\n");
            std::abort();
        }
        ComPtr<IABOpen> open;
        target->Open(open.put());
        ComPtr<IABDownload> download;
        target->Download(download.put());
        // Evaluated from left to right: the download starts only once the handset is open.
        if (run(open) != CommandFinished || run(download) != CommandFinished) std::abort();

        store = firstProvider(server.get(), "DeviceTemporaryStorage");
        ComPtr<IABOpen> openStore;
        store->Open(openStore.put());
        run(openStore);
        ComPtr<IABEntries> entries;
        store->get_Entries(entries.put());
        // The same people, the last handset entry first.
        for (int i = kEntries; i >= 1; --i) {
            // The names equal those of the handset's row but the number differs: person 8 has
            // +49308 here and +49898 in the phone book. The copy thus has to find the entry by
            // name and has something to update.
            ComPtr<IABEntry> fresh, stored;
            entries->Create(fresh.put());
            fresh->put_Property(Bstr("First Name").get(), Bstr(first(i)).get());
            fresh->put_Property(Bstr("Last Name").get(), Bstr(last(i)).get());
            fresh->put_Property(Bstr("Business Number Intl").get(), Bstr("+4930" + std::to_string(i)).get());
            fresh->put_Property(Bstr("E-Mail").get(), Bstr(first(i) + "@example.org").get());
            fresh->Add(stored.put());
        }
        for (LONG id : identsOf(store.get())) sourceIds.add(id);
        // Both sides must hold exactly 1,000 entries, or the count check and the rates of the
        // benchmarks would mean nothing.
        if (sourceIds.count() != kEntries || static_cast<int>(identsOf(target.get()).size()) != kEntries) std::abort();

        logic = std::make_shared<pellion::WLANViewLogic>(server);
        logic->setlocalisationprovider(std::make_shared<pellion::LocalisationProvider>());
    }
    ~Setup() {
        // The order matters: every COM pointer is released before CoUninitialize, and the
        // simulator outlives the server that is connected to it. The folder goes last, with an
        // error code so that a failed removal does not throw from the destructor.
        logic.reset();
        store.reset();
        target.reset();
        server.reset();
        CoUninitialize();
        handset.reset();
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
    }
};

void BM_CopyEntriesToAFullHandset(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    for (auto _ : state) {
        if (!s.logic->CopyEntriesTo(u"DeviceTemporaryStorage", s.store.get(), u"DeviceWLAN", s.target.get(),
                                    s.sourceIds))
            state.SkipWithError("the copy failed");
    }
    // Source entries that found no match would have been added, giving up to 2,000 instead of
    // 1,000.
    if (identsOf(s.target.get()).size() != static_cast<std::size_t>(kEntries))
        state.SkipWithError("the copy added entries instead of updating them");
    state.SetItemsProcessed(state.iterations() * kEntries);
}
// Passes are repeated until they add up to at least two seconds.
BENCHMARK(BM_CopyEntriesToAFullHandset)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One search as the distributor dialog makes it, for the person the handset
// lists last: it reads the names of every entry.
void BM_FindOneEntryAmongAThousand(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    ComPtr<IABSchema> handsetSchema, pcSchema;
    s.target->get_Schema(handsetSchema.put());
    s.store->get_Schema(pcSchema.put());
    ComPtr<IABEntries> entries;
    s.store->get_Entries(entries.put());
    ComPtr<IABEntry> lastPerson;
    // The store was filled from person 1,000 down to 1, so its first entry is the handset's last
    // row.
    entries->get_Item(s.sourceIds.item(1), lastPerson.put());
    for (auto _ : state) {
        // The handset is the provider searched, so its schema and pointer come before the store's,
        // to which the entry belongs.
        auto found = s.logic->findOtherProviderEntryInThisProvider(handsetSchema.get(), pcSchema.get(),
                                                                   lastPerson.get(), s.target.get(), s.store.get());
        if (!found) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FindOneEntryAmongAThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithSharedSetup<Setup>(argc, argv); }
