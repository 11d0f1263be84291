#include "TranslationIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace glossor {
namespace {

std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Eight bytes at a time, then a full mix, so that keys that differ only in
// their last characters (numbered keys) spread over the low bits the slots
// are chosen by.
std::uint64_t hashKey(std::string_view key) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = key.size() * kMultiplier;
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        hash = (hash ^ wordAt(key.data() + at)) * kMultiplier;
        hash ^= hash >> 29;
    }
    // The last bytes: a word that ends with the key when there is one (its
    // bytes read twice, which hashes as well), otherwise byte by byte.
    std::uint64_t tail = 0;
    if (at < key.size()) {
        if (key.size() >= 8) {
            tail = wordAt(key.data() + key.size() - 8);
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

// Keys are a few words long: comparing them in line costs less than the
// call into the C library that std::string's comparison makes.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const std::size_t size = a.size();
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    // Whole words, the last one ending with the key (it may overlap the one
    // before).
    for (std::size_t at = 0; at + 8 < size; at += 8)
        if (wordAt(a.data() + at) != wordAt(b.data() + at)) return false;
    return wordAt(a.data() + size - 8) == wordAt(b.data() + size - 8);
}

}  // namespace

TranslationIndex::TranslationIndex(const TranslationTable& table) {
    std::size_t characters = 0;
    for (const auto& [key, text] : table) characters += key.size() + text.size();
    // Places are kept in 32 bits: a table beyond that is no translation file.
    if (characters >= kEmpty) throw std::length_error("translation table too large");
    texts_.reserve(characters);
    // At most half full: a probe seldom goes past its first slot.
    slots_.resize(std::bit_ceil(std::max<std::size_t>(2 * table.size(), 8)));
    mask_ = slots_.size() - 1;
    for (const auto& [key, text] : table) {
        const std::uint64_t hash = hashKey(key);
        std::uint64_t at = hash & mask_;
        while (slots_[at].at != kEmpty) at = (at + 1) & mask_;
        slots_[at] = Slot{hash, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(key.size()),
                          static_cast<std::uint32_t>(text.size())};
        texts_ += key;
        texts_ += text;
    }
}

std::optional<std::string_view> TranslationIndex::find(std::string_view key) const {
    const std::uint64_t hash = hashKey(key);
    for (std::uint64_t at = hash & mask_;; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.at == kEmpty) return std::nullopt;
        if (slot.hash != hash) continue;
        const std::string_view stored(texts_.data() + slot.at, slot.keySize + slot.textSize);
        if (sameKey(stored.substr(0, slot.keySize), key)) return stored.substr(slot.keySize);
    }
}

}  // namespace glossor
