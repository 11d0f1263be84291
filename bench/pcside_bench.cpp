// Download and upload of 10,000 temporary-store entries, each beside what
// it cannot do without: expat parsing the same file in the same chunks, and
// writing the same bytes in the same pieces (plainly, and replaced safely
// with sync and rename as the upload does).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "temporary_storage/Driver.h"

namespace {

constexpr int kEntries = 10000;

std::string decimal(int i) { return std::to_string(i); }
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One driver over a data folder of its own, with 10,000 entries uploaded.
class Bench {
public:
    Bench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        ::setenv("NORVANE_DEBUG_OUTPUT", "none", 1);
        driver_ = std::make_unique<temporary_storage::Driver>(1);
        driver_->start();
        run(driver_->getDeviceListCommand());
        std::vector<int> ids;
        driver_->idents(ids);
        id_ = ids.front();
        while (device().state() != ProviderClosed) Sleep(1);
        run(device().open(id_));
        fill();
        run(device().upload(id_));
        file_ = folder_ / "Norvane PC-SW" / "temp_storage1.xml";
        std::ifstream in(file_, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Bench() {
        driver_->stop();
        driver_.reset();
        std::filesystem::remove_all(folder_);
    }

    temporary_storage::Device& device() { return *driver_->findDevice(id_); }
    int id() const { return id_; }
    const std::filesystem::path& file() const { return file_; }
    const std::string& bytes() const { return bytes_; }

    static void run(const std::shared_ptr<drv::Command>& command) {
        command->start(command, true);
        if (command->wait() != CommandFinished) std::abort();
    }

private:
    // Typical PC contacts: names, numbers, an address, a comment with a tag.
    void fill() {
        for (int i = 0; i < kEntries; ++i) {
            auto entry = device().data().newEntry();
            const std::u16string n = wide(decimal(i));
            entry->set("Last Name", u"Lindqvist-" + n);
            entry->set("First Name", u"Annika");
            entry->set("Business Number Intl", u"+4989" + n);
            entry->set("Mobile Number Intl", u"+49171" + n);
            entry->set("Business Street", u"Hauptstraße " + n);
            entry->set("Business City", u"München");
            entry->set("Company", u"Norvane & Co. <GmbH>");
            entry->set("E-Mail", u"annika." + n + u"@example.org");
            entry->set("Distributors", u"Team,Family");
            entry->set("Comment", u"Met at the fair.[Q&V2:VIP;;Team,Family;;]");
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::string bytes_;
    std::unique_ptr<temporary_storage::Driver> driver_;
    int id_ = 0;
};

// Made on first use and ended by main, while the driver's thread may still
// use everything it needs.
std::unique_ptr<Bench> instance;
Bench& bench() {
    if (!instance) instance = std::make_unique<Bench>();
    return *instance;
}

void BM_Download(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) Bench::run(b.device().download(b.id()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bytes().size()));
}

// The same file, the same 1024-byte chunks, no handlers.
void BM_ExpatParseAlone(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) {
        std::ifstream file(b.file(), std::ios::binary);
        XML_Parser parser = XML_ParserCreate(nullptr);
        for (;;) {
            void* chunk = XML_GetBuffer(parser, 1024);
            file.read(static_cast<char*>(chunk), 1024);
            const auto length = static_cast<int>(file.gcount());
            if (XML_ParseBuffer(parser, length, length < 1024) != XML_STATUS_OK) std::abort();
            if (length < 1024) break;
        }
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bytes().size()));
}

void BM_Upload(benchmark::State& state) {
    auto& b = bench();
    for (auto _ : state) Bench::run(b.device().upload(b.id()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bytes().size()));
}

// The upload's bytes in 2048-byte pieces; when the argument is 1 also
// replaced as safely as the upload replaces the file: synced, renamed, and
// the folder synced so that the rename is on disk too.
void BM_WriteBytesAlone(benchmark::State& state) {
    auto& b = bench();
    const bool replace = state.range(0) != 0;
    const std::string target = b.file().string() + ".copy";
    for (auto _ : state) {
        const std::string path = replace ? target + ".new" : target;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (std::size_t at = 0; at < b.bytes().size(); at += 2048) {
            const std::size_t piece = std::min<std::size_t>(2048, b.bytes().size() - at);
            if (::write(fd, b.bytes().data() + at, piece) != static_cast<ssize_t>(piece)) std::abort();
        }
        if (replace) ::fsync(fd);
        ::close(fd);
        if (replace) {
            ::rename(path.c_str(), target.c_str());
            const int folder = ::open(b.file().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(folder);
            ::close(folder);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bytes().size()));
}

BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExpatParseAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBytesAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    instance.reset();
    return 0;
}
