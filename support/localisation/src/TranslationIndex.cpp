#include "TranslationIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace glossor {
namespace {

// Eight bytes at a time, then a full mix, so that keys that differ only in
// their last characters (numbered keys) spread over the low bits the slots
// are chosen by.
std::uint64_t hashKey(std::string_view key) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = key.size() * kMultiplier;
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    // The last bytes: a word that ends with the key when there is one (its
    // bytes read twice, which hashes as well), otherwise byte by byte.
    std::uint64_t tail = 0;
    if (at < key.size()) {
        if (key.size() >= 8) {
            std::memcpy(&tail, key.data() + key.size() - 8, 8);
        } else {
            for (std::size_t i = key.size(); i-- > at;) tail = (tail << 8) | static_cast<unsigned char>(key[i]);
        }
    }
    hash = (hash ^ tail) * kMultiplier;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

TranslationIndex::TranslationIndex(TranslationTable table) : table_(std::move(table)) {
    // At most half full: a probe seldom goes past its first slot.
    slots_.resize(std::bit_ceil(std::max<std::size_t>(2 * table_.size(), 8)));
    mask_ = slots_.size() - 1;
    for (const auto& entry : table_) {
        const std::uint64_t hash = hashKey(entry.first);
        std::uint64_t at = hash & mask_;
        while (slots_[at].entry) at = (at + 1) & mask_;
        slots_[at] = Slot{hash, &entry};
    }
}

const std::string* TranslationIndex::find(std::string_view key) const {
    const std::uint64_t hash = hashKey(key);
    for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (!slot.entry) return nullptr;
        if (slot.hash == hash && slot.entry->first == key) return &slot.entry->second;
    }
}

}  // namespace glossor
