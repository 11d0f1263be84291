// Download and upload of a phone book of 200 entries from the simulated
// KTL 500 phone on a pseudo-terminal, with the serial stack's real waits.
// Beside each: the time the bytes of both directions need at 19,200 baud
// (ten bits a byte) plus the output delay after every block the PC writes,
// and the ratio of the measured time to it, the driver's own overhead.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/WinRegistry.h"
#include "ktl500/Driver.h"
#include "phonesettings/PairingSettings.h"
#include "phonesim/PhoneSimulator.h"

namespace {

constexpr int kEntries = 200;
constexpr double kBytesPerSecond = 19200.0 / 10.0;
constexpr double kOutputDelaySeconds = 0.030;

std::string entryRow(int i) {
    const std::string n = std::to_string(i);
    return "Lindqvist-" + n + ",Annika,+4989" + n + ",,+49171" + n + ",089 " + n + ",Hauptstrasse " + n +
           ",,Norvane,,2,0,0";
}

std::vector<std::string> book() {
    std::vector<std::string> entries;
    for (int i = 0; i < kEntries; ++i) entries.push_back(entryRow(i));
    return entries;
}

class Bench {
public:
    Bench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        ::setenv("NORVANE_REGISTRY_DIR", folder_.c_str(), 1);
        ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
        phonesim::PhoneOptions options;
        options.entries = book();
        phone_ = std::make_unique<phonesim::PhoneSimulator>(options);
        {
            Win::Registry::Key key(HKEY_CURRENT_USER, kComPortKey, true, KEY_WRITE);
            const std::string& path = phone_->slavePath();
            key.set("ComPort", REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
        }
        driver_ = std::make_unique<ktl500::Driver>(1);
        driver_->start();
        run(driver_->getDeviceListCommand());
        std::vector<int> ids;
        driver_->idents(ids);
        id_ = ids.front();
        run(device().open(id_));
        run(device().download(id_));
    }
    ~Bench() {
        driver_->stop();
        driver_.reset();
        phone_.reset();
        std::filesystem::remove_all(folder_);
    }

    ktl500::Device& device() { return *driver_->findDevice(id_); }
    int id() const { return id_; }
    phonesim::PhoneSimulator& phone() { return *phone_; }

    static void run(const std::shared_ptr<drv::Command>& command) {
        command->start(command, true);
        if (command->wait() != CommandFinished) std::abort();
    }

    // Every entry changed, so that the upload writes them all.
    void changeAll() {
        std::vector<DS::EntryPtr> entries;
        device().data().entries(entries, DS::Unchanged);
        for (const auto& entry : entries) {
            std::u16string business;
            entry->get("Business", business);
            entry->set("Business", business == u"1" ? u"2" : u"1");
            entry->setState(DS::Modified);
        }
    }

private:
    std::filesystem::path folder_;
    std::unique_ptr<phonesim::PhoneSimulator> phone_;
    std::unique_ptr<ktl500::Driver> driver_;
    int id_ = 0;
};

std::unique_ptr<Bench> instance;
Bench& bench() {
    if (!instance) instance = std::make_unique<Bench>();
    return *instance;
}

// What the line alone needs for the bytes and blocks that passed.
struct Line {
    std::size_t toPhone, fromPhone, blocks;

    static Line now(phonesim::PhoneSimulator& phone) {
        return {phone.rawInput().size(), phone.bytesSent(), phone.frames().size()};
    }
};

template <class Body>
void measure(benchmark::State& state, Body body) {
    auto& b = bench();
    double line = 0, waits = 0, elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Line before = Line::now(b.phone());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        body(b);
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const Line after = Line::now(b.phone());
        // The PC pauses the output delay after each frame it writes; the
        // pseudo-terminal itself carries bytes at no set rate.
        const double bytes = static_cast<double>((after.toPhone - before.toPhone) + (after.fromPhone - before.fromPhone));
        const double delays = static_cast<double>(after.blocks - before.blocks) * kOutputDelaySeconds;
        waits += delays;
        line += bytes / kBytesPerSecond + delays;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.counters["entries_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kEntries) / elapsed);
    state.counters["line_s"] = line / static_cast<double>(state.iterations());
    state.counters["waits_s"] = waits / static_cast<double>(state.iterations());
    state.counters["overhead_ratio"] = elapsed / line;
}

void BM_Download(benchmark::State& state) {
    measure(state, [](Bench& b) { Bench::run(b.device().download(b.id())); });
}

void BM_Upload(benchmark::State& state) {
    measure(state, [](Bench& b) {
        b.changeAll();
        Bench::run(b.device().upload(b.id()));
    });
}

BENCHMARK(BM_Download)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Upload)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    instance.reset();
    return 0;
}
