// The process-wide translation state: one table, loaded once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "TranslationIndex.h"

namespace glossor {

class GlossorLibrary {
public:
    // In line: every export starts here.
    static GlossorLibrary& instance() {
        static GlossorLibrary library;
        return library;
    }

    int traceComponent() const { return traceComponent_; }

    // The work of the exports once their arguments are checked. Loading
    // takes the library's lock; lookups read the published table without it.
    std::int32_t init(const char16_t* directory, const char* fileName);
    std::int32_t translateWide(const char* key, char16_t* buffer, std::int32_t& size);
    std::int32_t translateNarrow(const char* key, char* buffer, std::int32_t& size);

    GlossorLibrary(const GlossorLibrary&) = delete;
    GlossorLibrary& operator=(const GlossorLibrary&) = delete;

private:
    GlossorLibrary();

    // With the lock held.
    std::int32_t initialize(const char16_t* directory, const char* fileName,
                            std::unique_ptr<const TranslationIndex>& table);
    std::FILE* openFile(const std::string& directory, const std::string& fileName);

    std::string_view lookup(std::string_view key) const;

    const int traceComponent_;
    std::mutex mutex_;
    // The table lookups use, null while nothing is loaded. A published table
    // is never changed and lives as long as the library, so that a lookup
    // still reading it while a failed load unpublishes it and a later one
    // publishes another reads valid memory; every table loaded is kept.
    std::atomic<const TranslationIndex*> table_{nullptr};
    std::vector<std::unique_ptr<const TranslationIndex>> tables_;
    std::string directory_;
    std::string fileName_;
};

}  // namespace glossor
