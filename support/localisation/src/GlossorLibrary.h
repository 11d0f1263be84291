// The process-wide translation state: one table, loaded once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "TranslationTable.h"

namespace glossor {

class GlossorLibrary {
public:
    static GlossorLibrary& instance();

    int traceComponent() const { return traceComponent_; }

    // The work of the exports once their arguments are checked; each takes
    // the library's lock.
    std::int32_t init(const char16_t* directory, const char* fileName);
    std::int32_t translateWide(const char* key, char16_t* buffer, std::int32_t& size);
    std::int32_t translateNarrow(const char* key, char* buffer, std::int32_t& size);

    GlossorLibrary(const GlossorLibrary&) = delete;
    GlossorLibrary& operator=(const GlossorLibrary&) = delete;

private:
    GlossorLibrary();

    // With the lock held.
    std::int32_t initialize(const char16_t* directory, const char* fileName);
    std::FILE* openFile(const std::string& directory, const std::string& fileName);
    const std::string& lookup(const char* key) const;

    const int traceComponent_;
    std::mutex mutex_;
    TranslationTable table_;
    bool loaded_ = false;
    std::string directory_;
    std::string fileName_;
};

}  // namespace glossor
