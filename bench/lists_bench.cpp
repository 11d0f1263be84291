// The check of an upload's record: a handset of 10,000 entries of which the
// device refused 100 (the server dropped them from the provider), against
// reading the provider's entry ids alone, which the check cannot do without.
// A membership test per record would make the check n × m; a set keeps it
// near the read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchHandset.h"
#include "logic/ServerCalls.h"
#include "fakedirvex/FakeDirvex.h"
#include "lists/LocalEntryList.h"

namespace {

using platform::ComPtr;

constexpr int kEntries = 10000;
constexpr int kRefused = 100;

struct Setup {
    std::filesystem::path sandbox = benchsupport::makeSandbox();
    std::unique_ptr<fakedirvex::FakeDirvex> fake = std::make_unique<fakedirvex::FakeDirvex>();
    ComPtr<dirvex::IABProvider> provider;
    pellion::lists::LocalEntryList snapshot;

    Setup() {
        CoInitialize(nullptr);
        fakedirvex::ProviderModel& handset =
            fake->addProvider(u"DeviceWLAN", u"Handset", u"00:01:3E:00:00:01", fakedirvex::handsetSchema());
        for (int i = 1; i <= kEntries; ++i) {
            handset.addEntry({{u"FirstName", u"Annika"},
                              {u"LastName", u"Lindqvist" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))},
                              {u"NumberHomeInter", u"+4989" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10))}});
        }
        ComPtr<dirvex::IABServer> server = fake->server();
        ComPtr<dirvex::IABProviders> providers;
        const platform::Bstr type(u"DeviceWLAN");
        if (server->get_Providers(type.get(), providers.put()) != S_OK) std::abort();
        if (providers->get_Item(handset.id(), provider.put()) != S_OK || !provider) std::abort();
        snapshot.Create(provider.get());
        if (snapshot.Length() != kEntries) std::abort();
        // The server drops what the device refused from the provider.
        ComPtr<dirvex::IABEntries> entries = pellion::server::entries(provider.get());
        const std::vector<LONG> ids = handset.ids();
        for (int i = 0; i < kRefused; ++i) entries->Remove(ids[static_cast<std::size_t>(i * (kEntries / kRefused))]);
        handset.commit();
    }
    ~Setup() {
        snapshot = {};
        provider.reset();
        fake.reset();
        CoUninitialize();
        std::error_code ignored;
        std::filesystem::remove_all(sandbox, ignored);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_CheckResultTenThousandHundredRefused(benchmark::State& state) {
    Setup& s = setup();
    long left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pellion::lists::LocalEntryList list = s.snapshot;
        state.ResumeTiming();
        list.CheckResult();
        left = list.Length();
    }
    if (left != kRefused) state.SkipWithError("the check did not keep exactly the refused entries");
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_CheckResultTenThousandHundredRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EntryIdsAlone(benchmark::State& state) {
    Setup& s = setup();
    std::size_t count = 0;
    for (auto _ : state) {
        count = pellion::server::idents(pellion::server::entries(s.provider.get()).get()).size();
        benchmark::DoNotOptimize(count);
    }
    if (count != kEntries - kRefused) state.SkipWithError("the provider holds the wrong number of entries");
}
BENCHMARK(BM_EntryIdsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
