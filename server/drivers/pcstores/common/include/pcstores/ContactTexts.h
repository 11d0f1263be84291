// The plain texts of one contact as a store driver reads or writes them,
// and where each lives in the Windows Address Book and in an Outlook
// contact item. Phone numbers carry their number-kind prefix, the comment
// carries the notes tag, the anniversary is a date text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WABContactTexts {
    std::u16string lastName;
    std::u16string firstName;
    std::u16string businessNumber;
    std::u16string mobileNumber;
    std::u16string privateNumber;
    std::u16string anniversaryDate;
    std::u16string comment;
    std::u16string businessFax;
    std::u16string businessStreet;
    std::u16string businessPostalCode;
    std::u16string businessCity;
    std::u16string company;
    std::u16string jobTitle;
    std::u16string email;
    std::u16string department;
};

struct OutlookContactTexts {
    std::u16string lastName;
    std::u16string firstName;
    std::u16string businessNumber;
    std::u16string business2Number;
    std::u16string mobileNumber;
    std::u16string privateNumber;
    std::u16string anniversaryDate;
    std::u16string comment;
    std::u16string businessFax;
    std::u16string businessStreet;
    std::u16string businessPostalCode;
    std::u16string businessCity;
    std::u16string company;
    std::u16string jobTitle;
    std::u16string email;
    std::u16string department;
};

// The texts of one contact by the fields of the contact field table
// (pcstores::contactFields()), in its order, as views of texts held
// elsewhere; empty for a field the store lacks.
using ContactTextViews = std::vector<std::u16string_view>;

// A Unicode text property of the address book and the text it holds.
struct WABTextField {
    std::uint32_t tag;
    std::u16string WABContactTexts::*text;
};

struct WABFieldMap {
    static constexpr std::uint32_t PR_DISPLAY_NAME = 0x3001001F;
    // A file time, converted by the driver to and from a date text.
    static constexpr std::uint32_t PR_WEDDING_ANNIVERSARY = 0x3A410040;
    // The text properties, anniversary and display name excluded.
    static const std::vector<WABTextField>& textFields();
    // Written, never read: the first name, one blank, the last name.
    static std::u16string displayName(const WABContactTexts& texts);
};

// A text property of the Outlook contact item and the text it holds.
struct OutlookTextField {
    const char* property;
    std::u16string OutlookContactTexts::*text;
};

struct OutlookFieldMap {
    // The anniversary (an OLE Automation date) that stands for none.
    static constexpr double kNoDate = 949998.0;
    static constexpr const char* kAnniversary = "Anniversary";
    // The text properties, anniversary excluded.
    static const std::vector<OutlookTextField>& textFields();
};
