// A contact of the vCard stores as the plain texts of the field mapping:
// which card field holds each text is the contact field table's; this adds
// the date conversion (day.month.year in the entries, YYYY-MM-DD in a card).
#pragma once

#include "pcstores/ContactTexts.h"
#include "vcard/vcard.h"

void readCardTexts(const vcard::Card& card, WABContactTexts& texts);
void readCardTexts(const vcard::Card& card, OutlookContactTexts& texts);

// Every text goes into the card, an empty one too (it clears the field);
// the address book keeps a card's anniversary when the text is empty, the
// contacts folder clears it. The address book writes the display name as
// first name, blank, last name; the contacts folder derives it the same
// way, trimmed, when the names changed or there is none.
void writeCardTexts(const WABContactTexts& texts, vcard::Card& card);
void writeCardTexts(const OutlookContactTexts& texts, vcard::Card& card);
