// What a store of PC contacts costs: time to fill it, memory per entry, and
// the time of idents over it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStore.h"

namespace {

// Measures what entries cost in time and memory, and how long a store needs to list their ids.
// Both benchmarks use a schema of these 27 fields, all of one type, and the same fill function,
// which makes empty entries or typical contacts. The insert benchmark compares heap and resident
// size before and after a fill while the store is still alive; the id benchmark fills its store
// once and times the queries alone.
const char* const kPcFields[] = {
    "Last Name",           "First Name",        "Business Number Intl", "Business2 Number Intl",
    "Business Number Ip",  "Business Number Uri", "Business Fax",       "Mobile Number Intl",
    "Mobile Number Ip",    "Mobile Number Uri", "Private Number Intl",  "Private Number Ip",
    "Private Number Uri",  "Business Street",   "Business Postal Code", "Business City",
    "Company",             "Job Title",         "E-Mail",               "Department",
    "Distributors",        "VIP",               "Default Dial",         "Anniversary Date",
    "Anniversary Time",    "Anniversary Reminder", "Comment",
};

void pcSchema(DS::DataStore& store) {
    // The type is added before the fields that refer to it by name.
    store.schema().types().add("any", u"", 0);
    for (const char* field : kPcFields) store.schema().addField(field, "any");
}

// A typical contact: names, two numbers, company and e-mail; the other 21
// properties stay without a value.
void fillContact(DS::Entry& entry, int i) {
    // Rotates the ten digits by i % 10: entry 3 gets 3456789012. The length stays ten, and the
    // numbers repeat after ten entries.
    const std::u16string n(u"0123456789"), digits = n.substr(i % 10) + n.substr(0, i % 10);
    entry.set("Last Name", u"Lindqvist");
    entry.set("First Name", u"Annika");
    entry.set("Business Number Intl", u"+4989" + digits);
    entry.set("Mobile Number Intl", u"+49171" + digits);
    entry.set("Company", u"Norvane GmbH");
    entry.set("E-Mail", u"annika.lindqvist@example.org");
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    // The first two values of statm are the total and the resident size in pages, not bytes: 2560
    // pages of 4096 bytes are 10 MB. If the file cannot be read, the result is 0.
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void fill(DS::DataStore& store, int count, bool contacts) {
    for (int i = 0; i < count; ++i) {
        auto entry = store.newEntry();
        if (contacts) fillContact(*entry, i);
    }
}

// Args: entries, whether each gets a typical contact's texts.
void BM_InsertPcEntries(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool contacts = state.range(1) != 0;
    double heapPerEntry = 0, rssPerEntry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Gives free heap pages back to the system. Otherwise the new store could settle in pages
        // still resident from the previous pass, and its resident size would come out too small.
        malloc_trim(0);
        const std::size_t heapBefore = heapInUse(), rssBefore = residentBytes();
        auto store = std::make_unique<DS::DataStore>();
        pcSchema(*store);
        state.ResumeTiming();
        fill(*store, count, contacts);
        state.PauseTiming();
        // Read while the store is alive and the clock is stopped. Each pass overwrites the
        // figures, so the last one is reported.
        heapPerEntry = static_cast<double>(heapInUse() - heapBefore) / count;
        rssPerEntry = static_cast<double>(residentBytes() - rssBefore) / count;
        // Freed before the clock runs again, so that destroying the store is not counted as
        // insertion.
        store.reset();
        state.ResumeTiming();
    }
    state.counters["heap_B_per_entry"] = heapPerEntry;
    state.counters["rss_B_per_entry"] = rssPerEntry;
    // The resident size of the whole process after the last store was freed, unlike the two
    // differences per entry.
    state.counters["rss_MB"] = static_cast<double>(residentBytes()) / (1024 * 1024);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InsertPcEntries)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"entries", "contacts"})
    ->Unit(benchmark::kMillisecond);

void BM_IdentsOverPcEntries(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DS::DataStore store;
    pcSchema(store);
    fill(store, count, true);
    std::vector<int> deleted;
    // Marks a tenth of the entries: for 10,000 these are 0, 10, up to 9990, a thousand in all.
    for (int i = 0; i < count; i += 10) deleted.push_back(i);
    store.setStates(deleted, DS::Deleted);
    // Kept outside the loop, so that later passes can reuse its storage.
    std::vector<int> ids;
    for (auto _ : state) {
        store.idents(ids, 7);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["ids"] = static_cast<double>(ids.size());
    // The rate counts the entries in the store, not the ids returned; their number is in the
    // counter above.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IdentsOverPcEntries)->Arg(10000)->Arg(100000)->ArgName("entries")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
