// Download and upload of 10,000 contacts for each vCard store, each beside
// what it cannot do without: the codec parsing the same bytes, and the
// same bytes written safely (synced and renamed). The address book is
// rewritten once per upload; the contacts folder writes every changed file
// and syncs them once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "outlook/Driver.h"
#include "pcstores/ContactFields.h"
#include "contactstores/contact_stores.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/replacement_file.h"
#include "wab/Driver.h"

namespace {

constexpr int kContacts = 10000;

std::string card(int i) {
    const std::string n = std::to_string(i);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + n + "\r\nFN:Annika Lindqvist-" + n +
           "\r\nN:Lindqvist-" + n + ";Annika;;;\r\nTEL;TYPE=WORK,VOICE:+4989" + n + "\r\nTEL;TYPE=CELL:+49171" + n +
           "\r\nADR;TYPE=WORK:;;Hauptstra\xC3\x9F" "e " + n + ";M\xC3\xBCnchen;;80331;\r\nORG:Norvane & Co.\r\n"
           "EMAIL;TYPE=INTERNET:annika." + n + "@example.org\r\nNOTE:Met at the fair.[Q&V2:VIP;;Team\\,Family;;]\r\n"
           "END:VCARD\r\n";
}

template <class D>
void run(const std::shared_ptr<drv::Command>& command) {
    command->start(command, true);
    if (command->wait() != CommandFinished) std::abort();
}

// Both stores with 10,000 contacts in a data folder of their own.
class Bench {
public:
    Bench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("NORVANE_REGISTRY_DIR", (folder_ / "registry").c_str(), 1);
        ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
        std::filesystem::create_directories(pcstores::contactsFolderPath());
        for (int i = 0; i < kContacts; ++i) {
            const std::string one = card(i);
            bookBytes_ += one;
            std::ofstream(pcstores::contactsFolderPath() / ("bench-" + std::to_string(i) + ".vcf"), std::ios::binary)
                << one;
        }
        std::ofstream(pcstores::addressBookPath(), std::ios::binary) << bookBytes_;
        wab_ = start<wab::Driver>(wabId_);
        outlook_ = start<outlook::Driver>(outlookId_);
    }
    ~Bench() {
        wab_->stop();
        outlook_->stop();
        wab_.reset();
        outlook_.reset();
        std::filesystem::remove_all(folder_);
    }

    wab::Device& wabDevice() { return *wab_->findDevice(wabId_); }
    outlook::Device& outlookDevice() { return *outlook_->findDevice(outlookId_); }
    int wabId() const { return wabId_; }
    int outlookId() const { return outlookId_; }
    const std::string& bookBytes() const { return bookBytes_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    template <class D>
    std::unique_ptr<D> start(int& id) {
        auto driver = std::make_unique<D>(1);
        driver->start();
        run<D>(driver->getDeviceListCommand());
        std::vector<int> ids;
        driver->idents(ids);
        id = ids.front();
        while (driver->findDevice(id)->state() != ProviderClosed) Sleep(1);
        run<D>(driver->findDevice(id)->open(id));
        return driver;
    }

    std::filesystem::path folder_;
    std::string bookBytes_;
    std::unique_ptr<wab::Driver> wab_;
    std::unique_ptr<outlook::Driver> outlook_;
    int wabId_ = 0;
    int outlookId_ = 0;
};

std::unique_ptr<Bench> instance;
Bench& bench() {
    if (!instance) instance = std::make_unique<Bench>();
    return *instance;
}

void BM_AddressBookDownload(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) run<wab::Driver>(b.wabDevice().download(b.wabId()));
    state.SetItemsProcessed(state.iterations() * kContacts);
}

void BM_ContactsFolderDownload(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) run<outlook::Driver>(b.outlookDevice().download(b.outlookId()));
    state.SetItemsProcessed(state.iterations() * kContacts);
}

// The same bytes through the codec alone, with the fields read.
void BM_CodecParseAlone(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) {
        const auto document = vcard::parse(b.bookBytes());
        std::size_t total = 0;
        for (const auto& card : document.cards) total += pcstores::get(card, pcstores::Field::LastName).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}

// Every entry changed (its last name), then one upload.
template <class Device>
void changeAll(Device& device, int round) {
    std::vector<DS::EntryPtr> entries;
    device.data().entries(entries, DS::Unchanged | DS::Modified | DS::New);
    const std::u16string suffix = round % 2 ? u"-x" : u"-y";
    for (const auto& entry : entries) {
        std::u16string last;
        entry->getOrEmpty("Last Name", last);
        entry->set("Last Name", last.substr(0, last.find(u'-', 10)) + suffix);
    }
}

void BM_AddressBookUpload(benchmark::State& state) {
    auto& b = bench();
    run<wab::Driver>(b.wabDevice().download(b.wabId()));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeAll(b.wabDevice(), ++round);
        state.ResumeTiming();
        run<wab::Driver>(b.wabDevice().upload(b.wabId()));
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}

// Nothing else touches the contacts folder, and an upload leaves the store
// as a download of what it wrote would: one download serves every
// repetition (each took as long as a tenth of the upload itself).
void BM_ContactsFolderUpload(benchmark::State& state) {
    auto& b = bench();
    static const bool downloaded = (run<outlook::Driver>(b.outlookDevice().download(b.outlookId())), true);
    (void)downloaded;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeAll(b.outlookDevice(), ++round);
        state.ResumeTiming();
        run<outlook::Driver>(b.outlookDevice().upload(b.outlookId()));
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}

// The book's bytes replaced safely once (argument 1), or each contact's
// bytes as a file of its own (argument 10000), as the two uploads do.
void BM_SafeWriteAlone(benchmark::State& state) {
    auto& b = bench();
    const auto folder = b.folder() / "writes";
    std::filesystem::create_directories(folder);
    const bool perContact = state.range(0) > 1;
    for (auto _ : state) {
        if (!perContact) {
            platform::replaceFile(folder / "book.vcf", b.bookBytes());
            continue;
        }
        for (int i = 0; i < kContacts; ++i) platform::replaceFile(folder / (std::to_string(i) + ".vcf"), card(i));
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}

// The same 10,000 contact files replaced safely with one sync of the
// folder's file system: every new file written beside its target, one
// sync, the renames, one sync of the folder.
void replaceAllWithOneSync(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> renames;
    int last = -1;
    for (int i = 0; i < kContacts; ++i) {
        const std::string target = (folder / (std::to_string(i) + ".vcf")).string();
        std::string temporary = (folder / ("." + std::to_string(i) + ".vcf.XXXXXX")).string();
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) std::abort();
        const std::string bytes = card(i);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        if (last >= 0) ::close(last);
        last = fd;
        renames.emplace_back(temporary, target);
    }
    if (::syncfs(last) != 0) std::abort();
    ::close(last);
    for (const auto& [from, to] : renames) {
        if (::rename(from.c_str(), to.c_str()) != 0) std::abort();
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

// The upload replaces files that are there, and so does every pass here: a
// first pass that made the files instead took a twentieth of the time of
// the others and put its ratio far outside theirs.
void BM_SafeWriteOneSync(benchmark::State& state) {
    auto& b = bench();
    const auto folder = b.folder() / "one-sync";
    if (std::filesystem::create_directories(folder)) replaceAllWithOneSync(folder);
    for (auto _ : state) replaceAllWithOneSync(folder);
    state.SetItemsProcessed(state.iterations() * kContacts);
}

BENCHMARK(BM_AddressBookDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContactsFolderDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodecParseAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddressBookUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
// A pass of either takes from 5 to 30 seconds on a disk that discards the
// blocks of each replaced file; five repetitions give the ratio's median.
BENCHMARK(BM_ContactsFolderUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SafeWriteAlone)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SafeWriteAlone)->Arg(kContacts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SafeWriteOneSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    instance.reset();
    benchmark::Shutdown();
    return 0;
}
