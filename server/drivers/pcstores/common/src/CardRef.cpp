#include "pcstores/CardRef.h"

namespace pcstores {

CardRef CardRefs::next(const vcard::Card& card) {
    std::string uid = card.uid();
    // A line break cannot begin a UID: the two kinds of key never meet.
    std::string key = uid.empty() ? "\n" + vcard::write(card) : std::move(uid);
    const int occurrence = seen_[key]++;
    return CardRef{std::move(key), occurrence};
}

std::vector<CardRef> refsOf(const vcard::Document& document) {
    CardRefs made;
    std::vector<CardRef> refs;
    refs.reserve(document.cards.size());
    for (const auto& card : document.cards) refs.push_back(made.next(card));
    return refs;
}

}  // namespace pcstores
