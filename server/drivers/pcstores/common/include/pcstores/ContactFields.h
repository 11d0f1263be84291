// The one table of the contact fields of the PC stores: for each field the
// entry property of the data store, the text a store driver hands over,
// the address book's property tag, the contact item's property and the
// card field of the vCard stores. The field mapping, the two store maps
// and the cards' texts all read it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The texts of a contact in the cards of the vCard stores, and the name
// shown (written from the names, never read into an entry).
enum class Field {
    LastName,
    FirstName,
    DisplayName,
    BusinessPhone,
    Business2Phone,
    MobilePhone,
    HomePhone,
    BusinessFax,
    BusinessStreet,
    BusinessPostalCode,
    BusinessCity,
    Company,
    Department,
    JobTitle,
    Email,
    Notes,
    Anniversary,  // "YYYY-MM-DD"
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
    Field card;
    vcard::Place place;
    LineBreaks lineBreaks;
};

// In the order of the texts the stores hand over: last name, first name,
// business, second business, mobile and private number, anniversary date,
// comment, business fax, street, postal code and city, company, job
// title, e-mail, department.
const std::vector<ContactField>& contactFields();

// Where a card keeps the field: the table's place, or the shown name's.
const vcard::Place& placeOf(Field field);
// The field's text in a card, UTF-8; empty when the card lacks it.
std::string get(const vcard::Card& card, Field field);
// Sets the field's text in a card (see vcard::set).
void set(vcard::Card& card, Field field, std::string_view text, vcard::Emptied emptied = vcard::Emptied::Removed);

}  // namespace pcstores
