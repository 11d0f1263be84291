// A contact of the vCard stores as the plain texts of the field mapping:
// which card field holds each text is the contact field table's; this adds
// the date conversion (day.month.year in the entries, YYYY-MM-DD in a card).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pcstores/ContactSchema.h"
#include "pcstores/ContactTexts.h"
#include "vcard/vcard.h"

void readCardTexts(const vcard::Card& card, WABContactTexts& texts);
void readCardTexts(const vcard::Card& card, OutlookContactTexts& texts);

// Whether a reading removes the line breaks (CR and LF) of each text the
// table marks, as the contacts folder does, or keeps them.
enum class ReadLineBreaks { Kept, StrippedWhereTheTableSays };

// The texts readCardTexts gives, as views: a download reads thousands of
// cards, so each card's properties are gone over once, and its texts are
// decoded into one buffer that the next card reuses.
class CardTextReader {
public:
    // The address book's texts (WAB) or the contacts folder's (Outlook).
    CardTextReader(PCContactStore store, ReadLineBreaks lineBreaks);
    // Valid until the next read.
    const ContactTextViews& read(const vcard::Card& card);
    // The same texts appended to out, field by field of the table (empty
    // for a field the store lacks), the end of each in ends.
    void append(const vcard::Card& card, std::u16string& out, std::vector<std::size_t>& ends);

    // The fields of the table a store has, and where a card keeps them.
    struct StoreFields;

private:
    const StoreFields& fields_;
    ReadLineBreaks lineBreaks_;
    std::vector<const vcard::Property*> found_;
    std::u16string buffer_;
    std::vector<std::size_t> ends_;
    ContactTextViews views_;
};

// The texts of many cards one after the other in one buffer: a download
// reads each card's texts as the card is read from its file, and keeps
// them, rather than the cards, until they go into the entries.
class CardTextsList {
public:
    // A card's texts, as the reader reads them.
    void add(CardTextReader& reader, const vcard::Card& card);
    // A card without any (a group card).
    void addEmpty();
    // The texts of the n-th card added; valid until the next call.
    const ContactTextViews& at(std::size_t card);

private:
    std::u16string buffer_;
    std::vector<std::size_t> ends_;  // of each card's texts, field by field
    ContactTextViews views_;
};

// Every text goes into the card, an empty one too (it clears the field);
// the address book keeps a card's anniversary when the text is empty, the
// contacts folder clears it. The address book writes the display name as
// first name, blank, last name; the contacts folder derives it the same
// way, trimmed, when the names changed or there is none.
void writeCardTexts(const WABContactTexts& texts, vcard::Card& card);
void writeCardTexts(const OutlookContactTexts& texts, vcard::Card& card);
