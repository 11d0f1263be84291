#include "pcstores/CardRef.h"

#include <map>

namespace pcstores {

std::vector<CardRef> refsOf(const vcard::Document& document) {
    std::map<std::string, int> seen;
    std::vector<CardRef> refs;
    refs.reserve(document.cards.size());
    for (const auto& card : document.cards) {
        const std::string uid = card.uid();
        // A line break cannot begin a UID: the two kinds of key never meet.
        std::string key = uid.empty() ? "\n" + vcard::write(card) : uid;
        const int occurrence = seen[key]++;
        refs.push_back(CardRef{std::move(key), occurrence});
    }
    return refs;
}

}  // namespace pcstores
