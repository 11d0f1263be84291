// How a vCard store finds a contact's card again in its file as it is now:
// the n-th card of the same key, the key being the card's UID or, for a
// card without one, its bytes. Two cards of one UID (a file merged from two
// exports) or two identical cards stay two contacts.
#pragma once

#include <compare>
#include <map>
#include <string>
#include <vector>

#include "vcard/vcard.h"

namespace pcstores {

struct CardRef {
    std::string key;
    int occurrence = 0;
    auto operator<=>(const CardRef&) const = default;
};

// The reference of each card of the document, in its order.
std::vector<CardRef> refsOf(const vcard::Document& document);

// The same card by card, for a reader that looks at each card for more
// than its reference while the card is at hand.
class CardRefs {
public:
    // The next card's reference; the cards come in the document's order.
    CardRef next(const vcard::Card& card);

private:
    std::map<std::string, int> seen_;
};

}  // namespace pcstores
