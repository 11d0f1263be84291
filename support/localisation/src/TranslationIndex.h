// A loaded table laid out for lookups: every key with its text beside it in
// one block of characters, and a flat array of hashes with their places in
// it, so that a lookup reads one slot and then the key and text together
// where a map's buckets, nodes and separate strings take four or five cache
// lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TranslationTable.h"

namespace glossor {

class TranslationIndex {
public:
    explicit TranslationIndex(const TranslationTable& table);

    // The key's text, or nothing.
    std::optional<std::string_view> find(std::string_view key) const;

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t at = kEmpty;  // the key's first character in texts_
        std::uint32_t keySize = 0;
        std::uint32_t textSize = 0;  // the text follows the key
    };

    std::string texts_;
    std::vector<Slot> slots_;
    std::uint64_t mask_ = 0;
};

}  // namespace glossor
