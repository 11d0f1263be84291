// Download and upload of a transfer file of 10,000 rows, each beside what it
// cannot do without: the CSV parser reading the same file line by line, and
// the same bytes written to a new file that is synced and renamed over the
// old one, as the upload replaces the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/WinRegistry.h"
#include "ktl410/Driver.h"
#include "ktl410/TransferCsv.h"
#include "phonesettings/PairingSettings.h"
#include "platform/messages.h"

namespace {

constexpr int kRows = 10000;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One driver paired with a transfer file of its own, 10,000 rows uploaded.
class Bench {
public:
    Bench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        ::setenv("NORVANE_REGISTRY_DIR", folder_.c_str(), 1);
        ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
        file_ = folder_ / "phonebook.csv";
        {
            Win::Registry::Key key(HKEY_CURRENT_USER, kTransferFileKey, true, KEY_WRITE);
            const std::string path = file_.string();
            key.set("TransferFile", REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                    static_cast<DWORD>(path.size() + 1));
        }
        driver_ = std::make_unique<ktl::Driver>(1);
        driver_->start();
        run(driver_->getDeviceListCommand());
        std::vector<int> ids;
        driver_->idents(ids);
        id_ = ids.front();
        run(device().open(id_));
        run(device().download(id_));
        fill();
        run(device().upload(id_));
        std::ifstream in(file_, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Bench() {
        driver_->stop();
        driver_.reset();
        std::filesystem::remove_all(folder_);
    }

    ktl::Device& device() { return *driver_->findDevice(id_); }
    int id() const { return id_; }
    const std::filesystem::path& file() const { return file_; }
    const std::string& bytes() const { return bytes_; }

    static void run(const std::shared_ptr<drv::Command>& command) {
        command->start(command, true);
        if (command->wait() != CommandFinished) std::abort();
    }

private:
    // Typical phone-book rows: names, three numbers, an address, a company.
    void fill() {
        for (int i = 0; i < kRows; ++i) {
            auto entry = device().data().newEntry();
            const std::u16string n = wide(std::to_string(i));
            entry->set("Last Name", u"Lindqvist-" + n);
            entry->set("First Name", u"Annika");
            entry->set("Business", u"+4989" + n);
            entry->set("Mobile", u"+49171" + n);
            entry->set("Private", u"089 " + n);
            entry->set("Address", u"Hauptstraße " + n);
            entry->set("Company", u"Norvane, Co.");
            entry->set("DefaultDial", u"2");
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::string bytes_;
    std::unique_ptr<ktl::Driver> driver_;
    int id_ = 0;
};

std::unique_ptr<Bench> instance;
Bench& bench() {
    if (!instance) instance = std::make_unique<Bench>();
    return *instance;
}

void BM_Download(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) Bench::run(b.device().download(b.id()));
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same file read whole and every line parsed by a parser of its own, as
// the download parses it; nothing stored.
void BM_CsvParseAlone(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) {
        std::ifstream in(b.file(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t rows = 0;
        for (std::size_t begin = 0; begin < bytes.size();) {
            const std::size_t feed = bytes.find('\n', begin);
            const std::size_t end = feed == std::string::npos ? bytes.size() : feed + 1;
            NarrowCSVparser parser = ktl::transferLineReader(13);
            parser.parse(bytes.substr(begin, end - begin));
            rows += parser.rowCount();
            begin = end;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Upload(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) Bench::run(b.device().upload(b.id()));
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The upload's bytes written in one piece to a new file, synced, renamed
// over the old one, and the folder synced so that the rename is on disk.
void BM_WriteBytesSafelyAlone(benchmark::State& state) {
    auto& b = bench();
    const std::string target = b.file().string() + ".copy";
    const std::string fresh = target + ".new";
    for (auto _ : state) {
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (::write(fd, b.bytes().data(), b.bytes().size()) != static_cast<ssize_t>(b.bytes().size())) std::abort();
        ::fsync(fd);
        ::close(fd);
        ::rename(fresh.c_str(), target.c_str());
        const int folder = ::open(b.file().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(folder);
        ::close(folder);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvParseAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBytesSafelyAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    instance.reset();
    return 0;
}
