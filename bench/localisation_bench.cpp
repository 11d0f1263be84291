// Load time and memory of a translation file of 20,000 keys, and TransW
// calls per second with tracing at its default (errors only).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LineReader.h"
#include "TranslationLoader.h"
#include "glossor/Glossor.h"

namespace fs = std::filesystem;

namespace {

// Writes one synthetic translation file and uses it twice: loaded directly through LineReader and
// loadTranslations, and through the library's Init and TransW. The file and its folder are made on
// first use by function-level statics, so the benchmarks and their threads share them. main runs
// the program in two stages: the first sets the environment and executes the same binary again,
// the second does the measuring and removes the folder.
constexpr int kKeys = 20000;

// Carries the folder's path across the execv in main, so that the second stage works in the folder
// the first one made.
constexpr const char* kWorkDirVariable = "GLOSSOR_BENCH_DIR";

const fs::path& workDir() {
    static const fs::path dir = [] {
        if (const char* given = std::getenv(kWorkDirVariable)) return fs::path(given);
        std::string pattern = (fs::temp_directory_path() / "glossor-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

std::string keyOf(int i) { return "Directory_UI_Key" + std::to_string(i); }

// Three languages, texts of typical dialog length, some with escapes.
const fs::path& translationFile() {
    static const fs::path file = [] {
        const fs::path path = workDir() / "kalmora.utx";
        std::ofstream out(path, std::ios::binary);
        // The first field of the column line is empty because the key column has no name; the
        // names after it are what loadTranslations is asked for, here KZV_1033.
        out << "Norvane translations\r\n\tKZV_1031\tKZV_1033\tKZV_1036\r\n";
        for (int i = 0; i < kKeys; ++i) {
            const std::string n = std::to_string(i);
            // One row in ten carries the [[ENTER]] escape, 2,000 of the 20,000. The French
            // literals are split after \xA9 because the following "e" is itself a hex digit and
            // would be read as part of the escape.
            out << keyOf(i) << "\tEintrag " << n << " konnte nicht gespeichert werden"
                << (i % 10 == 0 ? "[[ENTER]]Bitte erneut versuchen." : "") << "\tEntry " << n
                << " could not be saved" << (i % 10 == 0 ? "[[ENTER]]Please try again." : "") << "\tL'entr\xC3\xA9" "e "
                << n << " n'a pas pu \xC3\xAA" "tre enregistr\xC3\xA9" "e\r\n";
        }
        return path;
    }();
    return file;
}

void BM_LoadTranslationFile(benchmark::State& state) {
    // Fetched before the loop, so that writing the file on first use is not timed.
    const fs::path file = translationFile();
    std::size_t heapBytes = 0, rows = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        glossor::LineReader lines(std::fopen(file.c_str(), "r"));
        glossor::TranslationTable table = glossor::loadTranslations(lines, "KZV_1033", 0);
        // The difference is taken while the table is alive; heap memory the reader still holds at
        // this point counts too. The value of the last pass is the one reported.
        heapBytes = mallinfo2().uordblks - before;
        rows = table.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["keys"] = static_cast<double>(rows);
    state.counters["file_KB"] = static_cast<double>(fs::file_size(file)) / 1024;
    state.counters["table_KB"] = static_cast<double>(heapBytes) / 1024;
}
BENCHMARK(BM_LoadTranslationFile)->Unit(benchmark::kMillisecond);

void BM_TransW(benchmark::State& state) {
    // A static is initialised once even when four threads arrive together: one calls Init, the
    // others wait for its result, and later runs reuse it.
    static const std::int32_t loaded = Init(workDir().u16string().c_str(), translationFile().filename().c_str());
    if (loaded != 0 && loaded != glossor::ERROR_INIT_ALREADY_LOADED) {
        state.SkipWithError("Init failed");
        return;
    }
    std::vector<std::string> keys;
    // A step of 97 spreads the lookups over the whole table: keys 0, 97 and so on to 19982, 207 in
    // all.
    for (int i = 0; i < kKeys; i += 97) keys.push_back(keyOf(i));
    char16_t buffer[100];
    std::size_t next = 0;
    for (auto _ : state) {
        // Passed by address, so it is set to the buffer's length again before each call.
        std::int32_t size = 100;
        const std::int32_t result = TransW(keys[next].c_str(), buffer, &size);
        benchmark::DoNotOptimize(result);
        next = next + 1 == keys.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time, so that the items per second of four threads are their sum.
BENCHMARK(BM_TransW)->UseRealTime();
BENCHMARK(BM_TransW)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The libraries read the registry as they load: run again with stores of
    // our own so that the user's settings are neither read nor created.
    if (!std::getenv("NORVANE_REGISTRY_DIR")) {
        ::setenv(kWorkDirVariable, workDir().c_str(), 1);
        ::setenv("NORVANE_REGISTRY_DIR", (workDir() / "registry").c_str(), 1);
        ::setenv("NORVANE_DEBUG_OUTPUT", "none", 0);
        ::execv("/proc/self/exe", argv);
        // Reached only if execv failed, since a successful call does not return.
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Both stages share one folder, so this single removal at the end of the second stage covers
    // what the first one created.
    fs::remove_all(workDir(), ignored);
    return 0;
}
