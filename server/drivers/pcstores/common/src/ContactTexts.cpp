#include "pcstores/ContactTexts.h"

const std::vector<WABTextField>& WABFieldMap::textFields() {
    using T = WABContactTexts;
    static const std::vector<WABTextField> fields = {
        {0x3A11001F, &T::lastName},           // PR_SURNAME
        {0x3A06001F, &T::firstName},          // PR_GIVEN_NAME
        {0x3A08001F, &T::businessNumber},     // PR_BUSINESS_TELEPHONE_NUMBER
        {0x3A24001F, &T::businessFax},        // PR_BUSINESS_FAX_NUMBER
        {0x3A1C001F, &T::mobileNumber},       // PR_MOBILE_TELEPHONE_NUMBER
        {0x3A09001F, &T::privateNumber},      // PR_HOME_TELEPHONE_NUMBER
        {0x3A29001F, &T::businessStreet},     // PR_BUSINESS_ADDRESS_STREET
        {0x3A2A001F, &T::businessPostalCode}, // PR_BUSINESS_ADDRESS_POSTAL_CODE
        {0x3A27001F, &T::businessCity},       // PR_BUSINESS_ADDRESS_CITY
        {0x3A16001F, &T::company},            // PR_COMPANY_NAME
        {0x3A17001F, &T::jobTitle},           // PR_TITLE
        {0x3003001F, &T::email},              // PR_EMAIL_ADDRESS
        {0x3A18001F, &T::department},         // PR_DEPARTMENT_NAME
        {0x3004001F, &T::comment},            // PR_COMMENT
    };
    return fields;
}

std::u16string WABFieldMap::displayName(const WABContactTexts& texts) {
    return texts.firstName + u" " + texts.lastName;
}

const std::vector<OutlookTextField>& OutlookFieldMap::textFields() {
    using T = OutlookContactTexts;
    static const std::vector<OutlookTextField> fields = {
        {"LastName", &T::lastName},
        {"FirstName", &T::firstName},
        {"BusinessTelephoneNumber", &T::businessNumber},
        {"Business2TelephoneNumber", &T::business2Number},
        {"BusinessFaxNumber", &T::businessFax},
        {"MobileTelephoneNumber", &T::mobileNumber},
        {"HomeTelephoneNumber", &T::privateNumber},
        {"BusinessAddressStreet", &T::businessStreet},
        {"BusinessAddressPostalCode", &T::businessPostalCode},
        {"BusinessAddressCity", &T::businessCity},
        {"CompanyName", &T::company},
        {"JobTitle", &T::jobTitle},
        {"Email1Address", &T::email},
        {"Department", &T::department},
        {"User1", &T::comment},
    };
    return fields;
}
