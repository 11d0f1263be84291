/*
 * Builds the property list of each store from shared groups of names and registers it in a data
 * store's schema. The stores differ only in whether and where the second business number appears:
 * the address book has 26 properties, the other two have 27. The lists are made once and keep
 * their order, which is the order of registration.
 */
#include "pcstores/ContactSchema.h"

namespace {

// The properties every store has, before and after its phone numbers.
const char* const kNames[] = {"Last Name", "First Name"};
// The first name must stay the international business number: the temporary store's layout takes
// it by index and puts the second business number right after it.
const char* const kNumbers[] = {"Business Number Intl", "Business Number Ip", "Business Number Uri", "Business Fax",
                                "Mobile Number Intl",   "Mobile Number Ip",   "Mobile Number Uri",   "Private Number Intl",
                                "Private Number Ip",    "Private Number Uri"};
const char* const kBusiness[] = {"Business Street", "Business Postal Code", "Business City", "Company",
                                 "Job Title",       "E-Mail",               "Department"};
const char* const kHandset[] = {"Distributors",     "VIP",              "Default Dial",         "Anniversary Date",
                                "Anniversary Time", "Anniversary Reminder", "Comment"};
constexpr const char* kBusiness2 = "Business2 Number Intl";

std::vector<std::string> layout(PCContactStore store) {
    std::vector<std::string> names(std::begin(kNames), std::end(kNames));
    // The temporary store keeps the second business number beside the first,
    // Outlook after the private numbers; the address book has none.
    if (store == PCContactStore::TemporaryStore) {
        names.emplace_back(kNumbers[0]);
        names.emplace_back(kBusiness2);
        // Starts at the second number because the first is already in the list; without the + 1 it
        // would be registered twice.
        names.insert(names.end(), std::begin(kNumbers) + 1, std::end(kNumbers));
    } else {
        names.insert(names.end(), std::begin(kNumbers), std::end(kNumbers));
        // Outlook's second business number thus follows ten phone and fax names, as the 13th
        // property.
        if (store == PCContactStore::Outlook) names.emplace_back(kBusiness2);
    }
    names.insert(names.end(), std::begin(kBusiness), std::end(kBusiness));
    names.insert(names.end(), std::begin(kHandset), std::end(kHandset));
    return names;
}

}  // namespace

const std::vector<std::string>& PCContactSchema::properties(PCContactStore store) {
    // All three lists are built on the first call, whichever store is asked for, and the
    // references returned stay valid afterwards.
    static const std::vector<std::string> wab = layout(PCContactStore::WAB);
    static const std::vector<std::string> outlook = layout(PCContactStore::Outlook);
    static const std::vector<std::string> temporary = layout(PCContactStore::TemporaryStore);
    switch (store) {
        case PCContactStore::WAB: return wab;
        case PCContactStore::Outlook: return outlook;
        case PCContactStore::TemporaryStore: break;
    }
    return temporary;
}

void PCContactSchema::registerIn(DS::DataStore& data, PCContactStore store) {
    // The type comes first, as each field added below refers to it by name.
    data.schema().types().add(kType, u"", 0);
    for (const auto& name : properties(store)) data.schema().addField(name, kType);
}
