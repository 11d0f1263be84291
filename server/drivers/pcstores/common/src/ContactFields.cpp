/*
 * Holds the contact field table and resolves a Field to its place in a vCard, through which get
 * and set reach the card's text. The table is built on first use and then shared unchanged by its
 * readers. The shown name stands outside it with a place of its own, so placeOf joins the two
 * sources, and get and set go through placeOf for every field.
 */
#include "pcstores/ContactFields.h"

namespace pcstores {

const std::vector<ContactField>& contactFields() {
    using W = WABContactTexts;
    using O = OutlookContactTexts;
    using F = Field;
    // Short names for the rows below. Only Comment and Department keep their line breaks (K); the
    // other rows are marked S.
    constexpr auto R = vcard::Emptied::Removed;
    constexpr auto S = LineBreaks::Stripped;
    constexpr auto K = LineBreaks::Kept;
    // The row order is a contract: ContactTextViews carries its texts by position in this table,
    // so a row moved here moves in those lists too. The low half of a tag is its property type,
    // 001F for Unicode text and 0040 for a file time. In the places, N, ADR and ORG are split into
    // components counted from 0, so the street is 2, the city 3 and the postal code 5 of ADR; -1
    // stands where the property is not split. The places of the two business numbers differ only
    // in the index after it, 0 and 1.
    static const std::vector<ContactField> fields = {
        {"Last Name", Carriage::Plain, &W::lastName, 0x3A11001F, &O::lastName, "LastName", F::LastName,
         {"N", nullptr, {}, 0, {}, 0, 0, R}, S},
        {"First Name", Carriage::Plain, &W::firstName, 0x3A06001F, &O::firstName, "FirstName", F::FirstName,
         {"N", nullptr, {}, 0, {}, 1, 0, R}, S},
        {"Business", Carriage::Number, &W::businessNumber, 0x3A08001F, &O::businessNumber, "BusinessTelephoneNumber",
         F::BusinessPhone,
         {"TEL", nullptr, {"WORK", "VOICE"}, 1, {"FAX", "CELL", "PAGER"}, -1, 0, R}, S},
        {"Business2 Number Intl", Carriage::Plain, nullptr, 0, &O::business2Number, "Business2TelephoneNumber",
         F::Business2Phone,
         {"TEL", nullptr, {"WORK", "VOICE"}, 1, {"FAX", "CELL", "PAGER"}, -1, 1, R}, S},
        {"Mobile", Carriage::Number, &W::mobileNumber, 0x3A1C001F, &O::mobileNumber, "MobileTelephoneNumber",
         F::MobilePhone,
         {"TEL", nullptr, {"CELL"}, 1, {"FAX"}, -1, 0, R}, S},
        {"Private", Carriage::Number, &W::privateNumber, 0x3A09001F, &O::privateNumber, "HomeTelephoneNumber",
         F::HomePhone,
         {"TEL", nullptr, {"HOME", "VOICE"}, 1, {"FAX", "CELL", "PAGER", "WORK"}, -1, 0, R}, S},
        // PR_WEDDING_ANNIVERSARY, a file time.
        {"Anniversary Date", Carriage::Date, &W::anniversaryDate, 0x3A410040, &O::anniversaryDate, "Anniversary",
         F::Anniversary,
         {"ANNIVERSARY", "X-ANNIVERSARY", {}, 0, {}, -1, 0, R}, S},
        {"Comment", Carriage::Comment, &W::comment, 0x3004001F, &O::comment, "User1", F::Notes,
         {"NOTE", nullptr, {}, 0, {}, -1, 0, R}, K},
        {"Business Fax", Carriage::Plain, &W::businessFax, 0x3A24001F, &O::businessFax, "BusinessFaxNumber",
         F::BusinessFax,
         {"TEL", nullptr, {"WORK", "FAX"}, 2, {"HOME"}, -1, 0, R}, S},
        {"Business Street", Carriage::Plain, &W::businessStreet, 0x3A29001F, &O::businessStreet,
         "BusinessAddressStreet", F::BusinessStreet,
         {"ADR", nullptr, {"WORK"}, 1, {}, 2, 0, R}, S},
        {"Business Postal Code", Carriage::Plain, &W::businessPostalCode, 0x3A2A001F, &O::businessPostalCode,
         "BusinessAddressPostalCode", F::BusinessPostalCode,
         {"ADR", nullptr, {"WORK"}, 1, {}, 5, 0, R}, S},
        {"Business City", Carriage::Plain, &W::businessCity, 0x3A27001F, &O::businessCity, "BusinessAddressCity",
         F::BusinessCity,
         {"ADR", nullptr, {"WORK"}, 1, {}, 3, 0, R}, S},
        {"Company", Carriage::Plain, &W::company, 0x3A16001F, &O::company, "CompanyName", F::Company,
         {"ORG", nullptr, {}, 0, {}, 0, 0, R}, S},
        {"Job Title", Carriage::Plain, &W::jobTitle, 0x3A17001F, &O::jobTitle, "JobTitle", F::JobTitle,
         {"TITLE", nullptr, {}, 0, {}, -1, 0, R}, S},
        {"E-Mail", Carriage::Plain, &W::email, 0x3003001F, &O::email, "Email1Address", F::Email,
         {"EMAIL", nullptr, {}, 0, {}, -1, 0, R}, S},
        {"Department", Carriage::Plain, &W::department, 0x3A18001F, &O::department, "Department", F::Department,
         {"ORG", nullptr, {}, 0, {}, 1, 0, R}, K},
    };
    // The table is a static, so references to it and to the places inside it stay valid after the
    // call.
    return fields;
}

namespace {

// Every card has a name shown; an empty one stays, empty.
const vcard::Place kDisplayName{"FN", nullptr, {}, 0, {}, -1, 0, vcard::Emptied::KeptInPlace};

}  // namespace

// Searches the table row by row. The shown name has to be answered before the search, since no row
// carries it and the loop would end in the exception.
const vcard::Place& placeOf(Field field) {
    if (field == Field::DisplayName) return kDisplayName;
    for (const auto& contactField : contactFields()) {
        if (contactField.card == field) return contactField.place;
    }
    // Each present Field has a row or is the shown name, so this is reached only when a new Field
    // is added without a row.
    throw std::logic_error("contact field without a place");
}

std::string get(const vcard::Card& card, Field field) { return vcard::get(card, placeOf(field)); }

// The caller's choice for an empty text is handed on beside the place, which carries a choice of
// its own.
void set(vcard::Card& card, Field field, std::string_view text, vcard::Emptied emptied) {
    vcard::set(card, placeOf(field), text, emptied);
}

}  // namespace pcstores
