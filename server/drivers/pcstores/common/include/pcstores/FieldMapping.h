// Moves one contact between an entry of a PC store's data store and the
// plain texts its driver reads from or writes to the store. Handset data
// without a contact field travels as the number-kind prefix of each phone
// number and as the notes tag in the comment.
#pragma once

#include <string>

#include "core/Entry.h"
#include "pcstores/ContactTexts.h"

// Reading sets the entry's properties (an Unchanged entry becomes Modified);
// properties the contact does not speak of keep what they hold.
void readWABFields(DS::Entry& entry, const WABContactTexts& texts);
void readOutlookFields(DS::Entry& entry, const OutlookContactTexts& texts);
void readWABFields(DS::Entry& entry, const ContactTextViews& texts);
void readOutlookFields(DS::Entry& entry, const ContactTextViews& texts);

// Writing fills the texts; a phone number none of whose three properties
// has a value leaves its text as it was.
void writeWABFields(const DS::Entry& entry, WABContactTexts& texts);
void writeOutlookFields(const DS::Entry& entry, OutlookContactTexts& texts);

// One phone number ("Business", "Mobile" or "Private" as base name) into the
// property of its kind; the other two keep what they hold.
void splitNumberByKind(DS::Entry& entry, const std::u16string& number, const std::string& baseName);
// The first of the three properties that has a value (an empty text counts)
// with its prefix; none leaves the output as it is.
void joinNumberByKind(const DS::Entry& entry, std::u16string& number, const std::string& baseName);

std::u16string buildNotesTag(const DS::Entry& entry);
// Sets what the comment's tag holds; an absent part sets nothing, a clear
// flag never writes "false".
void applyNotesTag(DS::Entry& entry, const std::u16string& comment);
// Puts the entry's tag into an outgoing comment.
void mergeNotesTag(const DS::Entry& entry, std::u16string& comment);
