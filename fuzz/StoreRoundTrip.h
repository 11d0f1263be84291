// What both vCard stores do with a file on a download and an upload: every
// card read into an entry, a number changed and one cleared, the cards
// written back and the file read again. A save must leave a file that
// reads, and what is read back must be what was written.
#pragma once

#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "core/DataStore.h"
#include "pcstores/ContactSchema.h"
#include "pcstores/FieldMapping.h"
#include "pcstores/VCardContact.h"
#include "vcard/vcard.h"

namespace fuzz {

template <class Texts>
void readInto(DS::Entry& entry, const Texts& texts);
template <>
inline void readInto(DS::Entry& entry, const WABContactTexts& texts) { readWABFields(entry, texts); }
template <>
inline void readInto(DS::Entry& entry, const OutlookContactTexts& texts) { readOutlookFields(entry, texts); }

template <class Texts>
void writeFrom(const DS::Entry& entry, Texts& texts);
template <>
inline void writeFrom(const DS::Entry& entry, WABContactTexts& texts) { writeWABFields(entry, texts); }
template <>
inline void writeFrom(const DS::Entry& entry, OutlookContactTexts& texts) { writeOutlookFields(entry, texts); }

template <class Texts>
int roundTrip(const std::uint8_t* data, std::size_t size, PCContactStore kind) {
    namespace vcard = vcard;
    vcard::Document document;
    try {
        document = vcard::parse(bytesOf(data, size));
    } catch (const vcard::FormatError&) {
        return 0;  // a file the stores refuse to read, and never write
    }
    DS::DataStore store;
    PCContactSchema::registerIn(store, kind);
    for (std::size_t i = 0; i < document.cards.size(); ++i) {
        auto& card = document.cards[i];
        if (card.isGroup()) continue;
        Texts texts;
        readCardTexts(card, texts);
        auto entry = store.newEntry();
        readInto(*entry, texts);
        entry->set("Mobile Number Intl", u"0170 " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        entry->set("Business Number Intl", u"");
        Texts out;
        writeFrom(*entry, out);
        writeCardTexts(out, card);
    }
    vcard::Document back;
    try {
        back = vcard::parse(vcard::write(document));
    } catch (const vcard::FormatError&) {
        std::abort();  // the save made the file unreadable
    }
    if (back.cards.size() != document.cards.size()) std::abort();
    for (std::size_t i = 0; i < back.cards.size(); ++i) {
        if (back.cards[i].isGroup() != document.cards[i].isGroup()) std::abort();
        if (back.cards[i].isGroup()) continue;
        Texts texts;
        readCardTexts(back.cards[i], texts);
        if (texts.mobileNumber != u"0170 " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10))) std::abort();
        if (!texts.businessNumber.empty()) std::abort();
    }
    return 0;
}

}  // namespace fuzz
