#include "pcstores/ContactFields.h"

namespace pcstores {

const std::vector<ContactField>& contactFields() {
    using W = WABContactTexts;
    using O = OutlookContactTexts;
    using F = vcard::Field;
    constexpr auto S = LineBreaks::Stripped;
    constexpr auto K = LineBreaks::Kept;
    static const std::vector<ContactField> fields = {
        {"Last Name", Carriage::Plain, &W::lastName, 0x3A11001F, &O::lastName, "LastName", F::LastName, S},
        {"First Name", Carriage::Plain, &W::firstName, 0x3A06001F, &O::firstName, "FirstName", F::FirstName, S},
        {"Business", Carriage::Number, &W::businessNumber, 0x3A08001F, &O::businessNumber, "BusinessTelephoneNumber",
         F::BusinessPhone, S},
        {"Business2 Number Intl", Carriage::Plain, nullptr, 0, &O::business2Number, "Business2TelephoneNumber",
         F::Business2Phone, S},
        {"Mobile", Carriage::Number, &W::mobileNumber, 0x3A1C001F, &O::mobileNumber, "MobileTelephoneNumber",
         F::MobilePhone, S},
        {"Private", Carriage::Number, &W::privateNumber, 0x3A09001F, &O::privateNumber, "HomeTelephoneNumber",
         F::HomePhone, S},
        // PR_WEDDING_ANNIVERSARY, a file time.
        {"Anniversary Date", Carriage::Date, &W::anniversaryDate, 0x3A410040, &O::anniversaryDate, "Anniversary",
         F::Anniversary, S},
        {"Comment", Carriage::Comment, &W::comment, 0x3004001F, &O::comment, "User1", F::Notes, K},
        {"Business Fax", Carriage::Plain, &W::businessFax, 0x3A24001F, &O::businessFax, "BusinessFaxNumber",
         F::BusinessFax, S},
        {"Business Street", Carriage::Plain, &W::businessStreet, 0x3A29001F, &O::businessStreet,
         "BusinessAddressStreet", F::BusinessStreet, S},
        {"Business Postal Code", Carriage::Plain, &W::businessPostalCode, 0x3A2A001F, &O::businessPostalCode,
         "BusinessAddressPostalCode", F::BusinessPostalCode, S},
        {"Business City", Carriage::Plain, &W::businessCity, 0x3A27001F, &O::businessCity, "BusinessAddressCity",
         F::BusinessCity, S},
        {"Company", Carriage::Plain, &W::company, 0x3A16001F, &O::company, "CompanyName", F::Company, S},
        {"Job Title", Carriage::Plain, &W::jobTitle, 0x3A17001F, &O::jobTitle, "JobTitle", F::JobTitle, S},
        {"E-Mail", Carriage::Plain, &W::email, 0x3003001F, &O::email, "Email1Address", F::Email, S},
        {"Department", Carriage::Plain, &W::department, 0x3A18001F, &O::department, "Department", F::Department, K},
    };
    return fields;
}

}  // namespace pcstores
