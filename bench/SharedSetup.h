// What the benchmarks that set up a server (and its window) once for all
// their runs share: the setup is made by the first benchmark that asks for
// it and ended before main returns, while the server's library is still
// loaded.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

namespace benchsupport {

template <class Setup>
std::unique_ptr<Setup>& sharedSetup() {
    static std::unique_ptr<Setup> setup;
    return setup;
}

template <class Setup>
Setup& setupOnce() {
    std::unique_ptr<Setup>& setup = sharedSetup<Setup>();
    if (!setup) setup = std::make_unique<Setup>();
    return *setup;
}

// The benchmark program's main: runs the benchmarks, then ends the setup.
template <class Setup>
int runWithSharedSetup(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    sharedSetup<Setup>().reset();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
