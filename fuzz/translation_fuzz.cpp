// A translation file as the translation library loads it.
#include <stdio.h>

#include <string>

#include "GlossorFailure.h"
#include "TranslationLoader.h"
#include "quorrel/Quorrel.h"

// Serves the input to the loader as an in-memory file, accepting its refusals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Empty input is opened with size 1, covering just the string's terminating NUL.
    std::FILE* file = ::fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb");
    if (!file) return 0;
    // Static, so registration happens once per process, not per input.
    static const int component = QuorrelRegister("Fuzz");
    glossor::LineReader lines(file);
    try {
        auto table = glossor::loadTranslations(lines, "KZV_1033", component);
        (void)table;
    } catch (const glossor::GlossorFailure&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
