// A loaded table and the index its lookups go through: a flat array of
// hashes beside pointers to the table's entries, so that a lookup reads about
// two cache lines where the map's own buckets and nodes take four.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TranslationTable.h"

namespace glossor {

class TranslationIndex {
public:
    explicit TranslationIndex(TranslationTable table);

    // The key's text, or null.
    const std::string* find(std::string_view key) const;
    const TranslationTable& table() const { return table_; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const TranslationTable::value_type* entry = nullptr;  // null: empty
    };

    TranslationTable table_;
    std::vector<Slot> slots_;
    std::uint64_t mask_ = 0;
};

}  // namespace glossor
