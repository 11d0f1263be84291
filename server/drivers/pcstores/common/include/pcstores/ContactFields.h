// The one table of the contact fields of the PC stores: for each field the
// entry property of the data store, the text a store driver hands over,
// the address book's property tag, the contact item's property and the
// card field of the vCard stores. The field mapping, the two store maps
// and the cards' texts all read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcstores/ContactTexts.h"
#include "vcard/vcard.h"

namespace pcstores {

// How a field's text travels between a contact and an entry.
enum class Carriage {
    Plain,    // the text is the property's value
    Number,   // one of three properties by the number-kind prefix
    Date,     // a date text of its own form in each store
    Comment,  // the text, which also carries the notes tag
};

// Whether the contacts folder's reading removes the text's line breaks.
enum class LineBreaks { Stripped, Kept };

struct ContactField {
    // The entry property; for a phone number its base name ("Business").
    const char* property;
    Carriage carriage;
    // The address book's text and property tag; none (null, 0) where the
    // address book lacks the field.
    std::u16string WABContactTexts::*wabText;
    std::uint32_t wabTag;
    // The contact item's text and property.
    std::u16string OutlookContactTexts::*outlookText;
    const char* outlookProperty;
    // Where the vCard stores keep it.
    vcard::Field card;
    LineBreaks lineBreaks;
};

// In the order of the texts the stores hand over: last name, first name,
// business, second business, mobile and private number, anniversary date,
// comment, business fax, street, postal code and city, company, job
// title, e-mail, department.
const std::vector<ContactField>& contactFields();

}  // namespace pcstores
